#pragma once
// How the program's two windows work together: the login session's main-window duties
// reach the main window, the login window closing ends the loop, and the main window's
// exit (its picture or a close of the window) closes the login window; and the run of
// the console from the system's request to end being taken over to its last window.

struct ST_ZOX_LOGIN_SERVICES;
class CLoginCore;
class TLoginForm;
class TMainForm;

// The login session's main-window duties (hide, tear down, start) carried out by this
// main window; its user state notices followed by the line table of the window's core.
void ConnectMainWindowDuties(CLoginCore &login, TMainForm &mainForm);
// The duties above, and the two windows ending the console together.
void ConnectConsoleWindows(TLoginForm &login, TMainForm &mainForm);

// Runs the console with these services: the system's request to end (SIGTERM, SIGHUP,
// SIGINT) taken over first, then the console's core, the login window (shown before the
// network and the media libraries start when the dispatcher is to be asked) and its
// create handler, the main window, and the one message loop until the login window
// closes.
// The request to end is carried out from the main loop, after every loop inside it (a
// dialog's or a box's own, however deep) has ended: it ends as the exit picture does,
// logged, the logout sent when registered, everything taken down in order. The
// application object must exist; returns once the windows are gone.
void RunConsole(const ST_ZOX_LOGIN_SERVICES &services);
