// tnvdb-manual: writes the manual page tnvdb(1) from the declarations of tnvdb's
// commands, so that it says what tnvdb --help says. Run by the build.
#include "tnvdb/Command.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tnvdb-manual OUT.1\n", stderr);
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    const QByteArray page = tnv::tnvdb::manualPage().toUtf8();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size() ||
        !out.flush()) {
        std::fprintf(stderr, "tnvdb-manual: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
