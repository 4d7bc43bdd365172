#pragma once
// How the program's two windows work together: the login session's main-window duties
// reach the main window, the login window closing ends the loop, and the main window's
// exit (its picture or a close of the window) closes the login window.

class TLoginForm;
class TMainForm;

// The login's main-window duties (hide, tear down, start, the user state notices for
// the dispatch lines) carried out by this main window.
void ConnectMainWindowDuties(TLoginForm &login, TMainForm &mainForm);
// The duties above, and the two windows ending the console together.
void ConnectConsoleWindows(TLoginForm &login, TMainForm &mainForm);
