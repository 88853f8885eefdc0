// The vCard reader on any bytes: it never crashes or leaks, and the entries it takes,
// written as our vCards and read again, are the same.
#include "FuzzRoundTrip.h"

#include "formats/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tnv::formats;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const VCardRead read = readVCards(bytes);
    if (read.contacts.isEmpty())
        return 0;
    const VCardRead back = readVCards(writeVCards(read.contacts));
    // A line break typed as CR LF is written as one, and comes back as one.
    const auto same = [](const std::optional<QString>& a, const std::optional<QString>& b) {
        const auto lf = [](std::optional<QString> t) {
            if (t)
                t->replace(QLatin1String("\r\n"), QLatin1String("\n"))
                    .replace(QLatin1Char('\r'), QLatin1Char('\n'));
            return t;
        };
        return lf(a) == lf(b);
    };
    tnv::fuzz::require(back.problems.isEmpty(), "our own vCards were refused", back.problems.join(u'\n'));
    tnv::fuzz::require(back.contacts.size() == read.contacts.size(), "a card was lost on the way back", {});
    for (qsizetype i = 0; i < read.contacts.size(); ++i) {
        const Contact& a = read.contacts[i];
        Contact b = back.contacts[i];
        // A card without a name is written named by its number (as phones show it); the
        // phone list takes that name as none (teamfile::phoneRow).
        if (!a.name && b.name && b.number && b.name->trimmed() == b.number->trimmed())
            b.name.reset();
        tnv::fuzz::require(same(a.name, b.name) && same(a.number, b.number) && same(a.note, b.note),
                           "a card came back changed",
                           a.name.value_or(QString()) + u'|' + a.number.value_or(QString()) + u'|' +
                               a.note.value_or(QString()) + QStringLiteral(" became ") +
                               b.name.value_or(QString()) + u'|' + b.number.value_or(QString()) + u'|' +
                               b.note.value_or(QString()));
    }
    return 0;
}
