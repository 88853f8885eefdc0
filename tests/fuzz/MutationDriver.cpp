// A plain driver for the fuzz targets, for a build without clang's libFuzzer: each seed
// file as it is, then mutations of them (bytes flipped, cut, repeated, spliced from
// another seed), from a seed that is printed, so that a failure can be run again.
//   fuzz_x_replay [--runs N] [--seed S] FILE_OR_FOLDER...
// An input that fails a check or crashes is written to crash-input in the current folder.
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

QByteArray current; // the input being run, written out if it ends the run

void keepCurrent(int)
{
    if (FILE* f = std::fopen("crash-input", "wb")) {
        std::fwrite(current.constData(), 1, size_t(current.size()), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "the input that did it is in crash-input\n");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void run(const QByteArray& input)
{
    current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

QByteArray mutate(QByteArray in, const QList<QByteArray>& seeds, std::mt19937& random)
{
    const auto pick = [&](qsizetype n) { return n <= 0 ? qsizetype(0) : qsizetype(random() % quint64(n)); };
    static const QList<QByteArray> tokens{
        "\r\n",   "\n ",  "\r\n\t",       "=",        "=\r\n", ":",    ";",       "\\", "\\n", ",",
        "BEGIN:", "END:", "VEVENT",       "VCARD",    "\x1b",  "\xC3", "\xFF",    "\0", " v ", " (0)",
        " [",     "]",    " at ",         "(",        ")",     "\"",   "\\u0000", "{",  "}",   "[",
        "null",   "123",  "\xEF\xBB\xBF", "POSTPONED"};
    for (int steps = 1 + int(random() % 4); steps > 0; --steps) {
        switch (random() % 6) {
        case 0:
            if (!in.isEmpty())
                in[pick(in.size())] = char(random());
            break;
        case 1:
            in.remove(pick(in.size()), pick(64));
            break;
        case 2:
            in.insert(pick(in.size() + 1), tokens[pick(tokens.size())]);
            break;
        case 3: {
            const qsizetype at = pick(in.size());
            in.insert(at, in.mid(at, pick(256)).repeated(1 + int(random() % 8)));
            break;
        }
        case 4: {
            const QByteArray& other = seeds[pick(seeds.size())];
            const qsizetype from = pick(other.size());
            in.insert(pick(in.size() + 1), other.mid(from, pick(512)));
            break;
        }
        default:
            in.truncate(pick(in.size() + 1));
        }
    }
    return in;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGABRT, keepCurrent);
    std::signal(SIGSEGV, keepCurrent);
    QStringList args = app.arguments().mid(1);
    int runs = 2000;
    quint32 seed = 1;
    QList<QByteArray> seeds;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args[++i].toInt();
            continue;
        }
        if (args[i] == QLatin1String("--seed") && i + 1 < args.size()) {
            seed = args[++i].toUInt();
            continue;
        }
        const QFileInfo info(args[i]);
        QStringList files;
        if (info.isDir()) {
            QDirIterator it(args[i], QDir::Files);
            while (it.hasNext())
                files << it.next();
            files.sort();
        } else {
            files << args[i];
        }
        for (const QString& name : files) {
            QFile f(name);
            if (f.open(QIODevice::ReadOnly))
                seeds << f.readAll();
        }
    }
    if (seeds.isEmpty())
        seeds << QByteArray();
    std::printf("%lld seeds, %d mutations from seed %u (run again with --seed %u)\n", qlonglong(seeds.size()),
                runs, seed, seed);
    std::fflush(stdout);
    for (const QByteArray& s : seeds)
        run(s);
    std::mt19937 random(seed);
    for (int i = 0; i < runs; ++i)
        run(mutate(seeds[qsizetype(random() % quint64(seeds.size()))], seeds, random));
    std::printf("done\n");
    return 0;
}
