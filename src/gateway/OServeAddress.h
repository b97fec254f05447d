#pragma once
// The addresses the gateway serves its lines on (serve, serve_tls): the
// configuration checks them and the server binds them by the same rules.
#include <string>

struct sockaddr;

// Splits "HOST:PORT" ("[ADDR]:PORT" for IPv6), port 0..65535; false when
// the text is not that.
bool ParseServeAddress(const std::string& text, std::string& host, int& port);
// Whether every address `host` stands for is a loopback address; why says
// what it is otherwise ("is not a loopback address", "cannot be resolved").
bool IsLoopbackHost(const std::string& host, std::string* why = nullptr);
// 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6.
bool IsLoopbackAddress(const sockaddr* address);
