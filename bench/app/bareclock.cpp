// The bare Qt clock as a program of its own (bareclock.h).
#include "bareclock.h"

int main(int argc, char** argv)
{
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
