#pragma once
// How the program's two windows work together: the login session's main-window duties
// reach the main window, the login window closing ends the loop, and the main window's
// exit (its picture or a close of the window) closes the login window.

class CLoginCore;
class TLoginForm;
class TMainForm;

// The login session's main-window duties (hide, tear down, start) carried out by this
// main window; its user state notices followed by the line table of the window's core.
void ConnectMainWindowDuties(CLoginCore &login, TMainForm &mainForm);
// The duties above, and the two windows ending the console together.
void ConnectConsoleWindows(TLoginForm &login, TMainForm &mainForm);
