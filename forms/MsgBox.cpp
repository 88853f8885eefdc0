#include "forms/MsgBox.h"

#include <QApplication>
#include <QMessageBox>

namespace tnv {

namespace {
MsgBoxHook& hook()
{
    static MsgBoxHook h;
    return h;
}
} // namespace

MsgBoxHook setMsgBoxHook(MsgBoxHook h)
{
    return std::exchange(hook(), std::move(h));
}

void MsgBox(const QString& prompt)
{
    if (hook()) {
        hook()(prompt);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ProgramTitle, prompt, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("tnvMsgBox"));
    box.exec();
}

} // namespace tnv
