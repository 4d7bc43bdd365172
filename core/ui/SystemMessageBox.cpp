/*
 * Builds the login's message boxes and routes every one through one replaceable function.
 * MakeSystemMessageBox only builds the box; SystemMessageBox runs it modally and
 * OpenSystemMessageBox opens it and reports through a callback. Both first ask the hook and, when
 * one is set, never build a box. Both map any close of an Error box to kMsgBoxOk.
 */
#include "core/ui/SystemMessageBox.h"

#include "core/Edition.h"
#include "core/EditionText.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {
SystemMessageBoxFn &Hook()
{
    // A function-local static is built on first use, so the hook exists whatever order static code
    // runs in; it stays empty until a hook is set.
    static SystemMessageBoxFn hook;
    return hook;
}
} // namespace

std::unique_ptr<QMessageBox> MakeSystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption,
                                                  const QString &text)
{
    const bool error = kind == EN_ZOX_MSGBOX::Error;
    // Error gives a Critical box with OK only; Question gives OK and Cancel, with OK as the
    // default.
    auto box = std::make_unique<QMessageBox>(error ? QMessageBox::Critical : QMessageBox::Question, caption, text,
                                             error ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, owner);
    box->setDefaultButton(QMessageBox::Ok);
    // The text is shown as it is: a '<' or '&' in it is never read as markup.
    box->setTextFormat(Qt::PlainText);
    // Qt's own captions are English; the Chinese-language build gives its own.
    if (zox::edition::kChinese) {
        // Cancel exists only for a question, so button(Cancel) is touched only then.
        box->button(QMessageBox::Ok)->setText(ZoxQText(EN_ZOX_TEXT::Ok));
        if (!error)
            box->button(QMessageBox::Cancel)->setText(ZoxQText(EN_ZOX_TEXT::Cancel));
    }
    return box;
}

int SystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text)
{
    if (Hook())
        return Hook()(owner, kind, caption, text);
    const auto box = MakeSystemMessageBox(owner, kind, caption, text);
    const int result = box->exec();
    // Escape or the title bar's close on an error box still counts as OK.
    return kind == EN_ZOX_MSGBOX::Error || result == QMessageBox::Ok ? kMsgBoxOk : kMsgBoxCancel;
}

void OpenSystemMessageBox(QWidget *owner, EN_ZOX_MSGBOX kind, const QString &caption, const QString &text,
                          std::function<void(int result)> done)
{
    if (Hook()) {
        // The hook's result goes to done as it is, without the mapping real boxes get.
        const int result = Hook()(owner, kind, caption, text);
        if (done)
            done(result);
        return;
    }
    // Ownership leaves the unique pointer; with WA_DeleteOnClose the box deletes itself once
    // closed.
    QMessageBox *box = MakeSystemMessageBox(owner, kind, caption, text).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    // done is moved into a lambda connected in the box's own context, so the lambda lives and dies
    // with the box.
    QObject::connect(box, &QDialog::finished, box, [kind, done = std::move(done)](int result) {
        if (done)
            done(kind == EN_ZOX_MSGBOX::Error || result == QMessageBox::Ok ? kMsgBoxOk : kMsgBoxCancel);
    });
    // open() is window-modal and returns at once; done runs later from the event loop.
    box->open();
}

SystemMessageBoxFn SetSystemMessageBoxHook(SystemMessageBoxFn fn)
{
    SystemMessageBoxFn old = Hook();
    // Moving an empty function in restores the real boxes.
    Hook() = std::move(fn);
    return old;
}
