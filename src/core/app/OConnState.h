#pragma once
// Connection states of a unit (and of the program's loaded context).
enum : int
{
    CONN_OFFLINE = 0,
    CONN_ONLINE = 1,
    CONN_CONNECTING = 2,
};
