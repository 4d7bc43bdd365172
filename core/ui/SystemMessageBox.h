#pragma once
// The system message boxes of the login stage: the "Error" box (OK only) and the
// "Confirmation" question (OK and Cancel). They go through one replaceable function,
// so that a test can answer them without a person at the screen.
#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

enum class EN_ZOX_MSGBOX { Error, Question };

// Result codes as the windows return them: 1 OK, 2 Cancel.
inline constexpr int kMsgBoxOk = 1;
inline constexpr int kMsgBoxCancel = 2;

using SystemMessageBoxFn =
    std::function<int(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text)>;

// The box as SystemMessageBox shows it, not yet shown: OK (and Cancel for a question),
// their captions in the build's language.
std::unique_ptr<QMessageBox> MakeSystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption,
                                                  const QString &text);

// Shows the box modally and returns kMsgBoxOk or kMsgBoxCancel.
int SystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text);

// Opens the box without waiting for it (no event loop of its own: the caller goes on at
// once) and passes kMsgBoxOk or kMsgBoxCancel to done when it is dismissed. The box is
// modal to its owner's window. A hook set below answers at once, before this returns.
void OpenSystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text,
                          std::function<void(int result)> done);

// Replaces the box, shown or opened (an empty function restores the real one); returns the previous one.
SystemMessageBoxFn SetSystemMessageBoxHook(SystemMessageBoxFn fn);
