#pragma once
// Connection states of a unit.
enum : int
{
    CONN_OFFLINE = 0,
    CONN_ONLINE = 1,
    CONN_CONNECTING = 2,
};
