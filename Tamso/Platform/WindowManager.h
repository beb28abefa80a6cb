#pragma once

// Requests to the window manager and what it says about windows, by the extended window manager
// hints, on any connection to the X server (the toolkit's own included).
#include "Tamso/Platform/XConnection.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace tamso::x11 {

// _NET_WM_DESKTOP of a window on every workspace.
constexpr std::uint32_t everyWorkspace = 0xFFFFFFFF;
// The source indication of a request that an application makes about its own windows.
constexpr std::uint32_t fromApplication = 1;

xcb_window_t rootOf(xcb_connection_t* connection);
bool isMapped(xcb_connection_t* connection, xcb_window_t window);

// A property of 32-bit values (cardinals, atoms, windows) of `window`, its first 4096 (a client
// list of every window on the desktop); empty when it has none.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type);

// A request about `window` to the window manager, as a client message on the root window.
void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<std::uint32_t> data);

// The workspace the user is on: the one the window manager calls current (i3: the focused one);
// none when the window manager keeps no workspaces.
std::optional<std::uint32_t> currentWorkspace(xcb_connection_t* connection);

// The X server's time now, read from a property change on a window of its own over a connection
// of its own (the toolkit takes every event of its own connection); CurrentTime (0) when the
// server cannot be reached. It stands for the time of a user's action that reached the
// application without an X event of its own (a tray click over D-Bus, a second start).
xcb_timestamp_t serverTime();

// Asks the window manager to bring `window`, shown, to the user for the user's action at
// `userTime`: onto the current workspace when it is on another one (a window on every workspace
// stays there), with the keyboard focus, raised in front. Window managers that prevent focus
// stealing hold the action's time against the user's last action in another window, so
// `userTime` becomes the window's own last user time too. Sent on `connection` after what the
// toolkit sent on it (its map request of a window just shown).
void requestActivation(xcb_connection_t* connection, xcb_window_t window, xcb_timestamp_t userTime);

}  // namespace tamso::x11
