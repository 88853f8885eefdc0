// The bare Qt clock as a program of its own (bareclock.h).
#include "bareclock.h"

int main(int argc, char** argv)
{
    // As tnvclock starts: the few small rectangles a second go to the X server through
    // the socket, not shared memory (which costs a completion event and wake-ups each).
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.25);
    QApplication::setFont(font);
    QWidget* window = bare::makeWindow();
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}
