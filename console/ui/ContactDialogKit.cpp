/*
 * Helpers for the contacts dialogs' fields: labels and line edits with a shared 12-pixel face and
 * style, placed by a field column.
 */
#include "console/ui/ContactDialogKit.h"

#include <QLabel>

#include <algorithm>
#include <QLineEdit>

namespace zox::contacts {

const char *FieldStyle() { return "color: #FFFFFF; background: #001C27; border: 1px solid #2B4856;"; }

QLabel *FieldLabel(QWidget *parent, const QString &text, int y, FieldColumn column)
{
    auto *l = new QLabel(text, parent);
    // The label ends 2 pixels before its field: with a field at 66 it is 54 wide and ends at 64,
    // and it never grows past 70.
    l->setGeometry(10, y, std::min(70, column.left - 10 - 2), 22);
    l->setFont(FieldFont());
    l->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    return l;
}

QFont FieldFont()
{
    QFont f(QString::fromUtf8(zox::edition::kFormFace));
    f.setPixelSize(12);
    return f;
}

QLineEdit *FieldEdit(QWidget *parent, int y, FieldColumn column)
{
    auto *e = new QLineEdit(parent);
    e->setGeometry(column.left, y, column.width, 22);
    e->setMaxLength(64);
    e->setFont(FieldFont());
    e->setStyleSheet(QString::fromLatin1(FieldStyle()));
    return e;
}

// The limit is only ever raised: an 80-character stored text lifts it from 64 to 80, while a
// shorter text leaves it at 64.
void PrefillField(QLineEdit *edit, const QString &text)
{
    if (text.size() > edit->maxLength())
        edit->setMaxLength(static_cast<int>(text.size()));
    edit->setText(text);
}

} // namespace zox::contacts
