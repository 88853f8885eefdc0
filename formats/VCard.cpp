#include "formats/VCard.h"

#include <QStringDecoder>

namespace tnv::formats {

namespace {

struct Line
{
    QByteArray name;          // upper case, without its group
    QList<QByteArray> params; // upper case names, values as written: "TYPE=CELL,PREF"
    QByteArray value;
    qsizetype number = 0; // line in the file
};

// Undoes the text escapes of vCard: \n or \N a line break, \, \; \\ themselves.
QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += next == u'n' || next == u'N' ? QChar(u'\n') : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

QByteArray quotedPrintable(const QByteArray& value)
{
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size()) {
            bool ok = false;
            const int byte = value.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(byte);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// A parameter's values, upper case: TYPE=cell,pref and TYPE="cell,pref" give CELL PREF;
// a bare 2.1 parameter (;PREF) gives itself.
QList<QByteArray> paramValues(const Line& line, const QByteArray& name)
{
    QList<QByteArray> values;
    for (const QByteArray& p : line.params) {
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = eq < 0 ? QByteArray("TYPE") : p.left(eq).trimmed().toUpper();
        if (key != name)
            continue;
        QByteArray v = eq < 0 ? p : p.mid(eq + 1);
        v.replace('"', QByteArray());
        for (const QByteArray& part : v.split(','))
            values << part.trimmed().toUpper();
    }
    return values;
}

bool isPreferred(const Line& tel)
{
    return paramValues(tel, "TYPE").contains("PREF") || !paramValues(tel, "PREF").isEmpty();
}

int preference(const Line& tel)
{
    const QList<QByteArray> pref = paramValues(tel, "PREF");
    bool ok = false;
    const int n = pref.isEmpty() ? 100 : pref.first().toInt(&ok);
    return ok ? n : 1;
}

QString typesOf(const Line& tel)
{
    QStringList types;
    for (const QByteArray& t : paramValues(tel, "TYPE"))
        if (t != "PREF" && t != "VOICE" && !t.isEmpty())
            types << QString::fromUtf8(t).toLower();
    return types.join(QStringLiteral(", "));
}

// Splits the unfolded line at the first colon outside quotes.
std::optional<Line> splitLine(const QByteArray& text, qsizetype number)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size() && colon < 0; ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ':' && !quoted)
            colon = i;
    }
    if (colon < 0)
        return std::nullopt;
    Line line;
    line.number = number;
    line.value = text.mid(colon + 1);
    QList<QByteArray> head;
    QByteArray part;
    quoted = false;
    for (qsizetype i = 0; i < colon; ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        if (text[i] == ';' && !quoted) {
            head << part;
            part.clear();
        } else {
            part += text[i];
        }
    }
    head << part;
    QByteArray name = head.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    line.name = name;
    line.params = head;
    return line;
}

// The value as text: quoted-printable undone, UTF-8 read, escapes undone unless raw.
std::optional<QString> valueText(const Line& line, bool raw = false)
{
    QByteArray bytes = line.value;
    if (paramValues(line, "ENCODING").contains("QUOTED-PRINTABLE"))
        bytes = quotedPrintable(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return raw ? text : unescaped(text);
}

// N: family;given;additional;prefixes;suffixes, each maybe a comma list.
QString nameFromN(const QString& raw)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            part += raw.mid(i, 2);
            ++i;
        } else if (raw[i] == u';') {
            parts << unescaped(part);
            part.clear();
        } else {
            part += raw[i];
        }
    }
    parts << unescaped(part);
    parts.resize(5);
    QStringList shown;
    for (const qsizetype i : {3, 1, 2, 0, 4})
        if (!parts[i].trimmed().isEmpty())
            shown << parts[i].trimmed().replace(QLatin1Char(','), QLatin1Char(' '));
    return shown.join(QLatin1Char(' '));
}

// ORG: the organisation;its unit;..., each unit after a comma.
QString orgName(const QString& raw)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            part += raw.mid(i, 2);
            ++i;
        } else if (raw[i] == u';') {
            parts << unescaped(part).trimmed();
            part.clear();
        } else {
            part += raw[i];
        }
    }
    parts << unescaped(part).trimmed();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

std::optional<QString> nonEmpty(const QString& s)
{
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Escapes a text value of a property that is one field (FN, TEL, NOTE) for writing, as
// RFC 6350 3.4 asks: a backslash, a comma and a line break must be escaped; a semicolon
// only may be, and is left as it is, so that a reader that undoes no escapes (abook)
// shows it right.
QByteArray escaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u',')
            out += u'\\', out += c;
        else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // CR LF is one line break
        else if (c == u'\n' || c == u'\r')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out.toUtf8();
}

// Folds a content line at 75 octets, never inside a UTF-8 sequence.
void appendFolded(QByteArray& out, const QByteArray& line)
{
    qsizetype start = 0;
    qsizetype room = 75;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        room = 74; // the blank that begins a continuation counts
    }
    out += line.mid(start);
    out += "\r\n";
}

} // namespace

VCardRead readVCards(const QByteArray& input)
{
    VCardRead read;
    const QByteArray bytes = input.startsWith("\xEF\xBB\xBF") ? input.mid(3) : input;
    // Unfold: a line end followed by a blank continues the line. Quoted-printable's own
    // soft break (a line ending in =) continues it too.
    QList<std::pair<QByteArray, qsizetype>> lines;
    qsizetype lineNumber = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype end = i;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        QByteArray text = bytes.mid(i, end - i);
        ++lineNumber;
        i = end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
        if ((text.startsWith(' ') || text.startsWith('\t')) && !lines.isEmpty()) {
            lines.last().first += text.mid(1);
        } else if (!lines.isEmpty() && lines.last().first.endsWith('=') &&
                   lines.last().first.toUpper().contains("QUOTED-PRINTABLE")) {
            lines.last().first.chop(1);
            lines.last().first += text;
        } else if (!text.trimmed().isEmpty()) {
            lines.append({text, lineNumber});
        }
    }

    bool inCard = false;
    qsizetype cardNumber = 0, cardLine = 0;
    QString fn, n, org, note, uid;
    QList<Line> tels;
    bool bad = false;
    const auto problem = [&](const QString& text) {
        read.problems << QStringLiteral("Card %1 (line %2): %3").arg(cardNumber).arg(cardLine).arg(text);
        bad = true;
    };
    for (const auto& [text, number] : lines) {
        const std::optional<Line> line = splitLine(text, number);
        if (!line)
            continue; // not a content line; phones write stray ones
        if (line->name == "BEGIN" && line->value.trimmed().toUpper() == "VCARD") {
            if (inCard)
                problem(QStringLiteral("the next card begins on line %1 before this one ends (no END:VCARD)")
                            .arg(number));
            inCard = true;
            ++cardNumber;
            cardLine = number;
            fn.clear(), n.clear(), org.clear(), note.clear(), uid.clear(), tels.clear();
            bad = false;
            continue;
        }
        if (!inCard)
            continue;
        if (line->name == "END" && line->value.trimmed().toUpper() == "VCARD") {
            inCard = false;
            if (bad)
                continue;
            Contact c;
            // A card with no name of a person (a club's office, a taxi firm) names its
            // organisation.
            c.name = nonEmpty(!fn.trimmed().isEmpty() ? fn.trimmed() : !n.isEmpty() ? n : org);
            qsizetype chosen = -1;
            for (qsizetype t = 0; t < tels.size(); ++t)
                if (isPreferred(tels[t]) && (chosen < 0 || preference(tels[t]) < preference(tels[chosen])))
                    chosen = t;
            if (chosen < 0 && !tels.isEmpty())
                chosen = 0;
            QStringList noteLines;
            if (!note.isEmpty())
                noteLines << note;
            for (qsizetype t = 0; t < tels.size(); ++t) {
                QString number = valueText(tels[t]).value_or(QString());
                if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                    number = number.mid(4);
                if (t == chosen) {
                    c.number = nonEmpty(number);
                    continue;
                }
                const QString types = typesOf(tels[t]);
                noteLines << (types.isEmpty() ? QStringLiteral("Other number: %1").arg(number)
                                              : QStringLiteral("Other number (%1): %2").arg(types, number));
            }
            c.note = nonEmpty(noteLines.join(QLatin1Char('\n')));
            c.uid = uid;
            read.contacts << c;
            continue;
        }
        const std::optional<QString> value = valueText(*line, line->name == "N" || line->name == "ORG");
        if (!value) {
            problem(QStringLiteral("the %1 on line %2 is not UTF-8 text")
                        .arg(QString::fromLatin1(line->name))
                        .arg(line->number));
            continue;
        }
        if (line->name == "FN")
            fn = *value;
        else if (line->name == "N")
            n = nameFromN(*value);
        else if (line->name == "ORG" && org.isEmpty())
            org = orgName(*value);
        else if (line->name == "NOTE")
            note = note.isEmpty() ? *value : note + QLatin1Char('\n') + *value;
        else if (line->name == "TEL")
            tels << *line;
        else if (line->name == "UID")
            uid = value->trimmed();
    }
    if (inCard)
        problem(QStringLiteral("the file ends inside it (no END:VCARD)"));
    if (cardNumber == 0)
        read.problems << QStringLiteral("It holds no card (no BEGIN:VCARD).");
    return read;
}

QByteArray writeVCards(const QList<Contact>& contacts, VCardVersion version)
{
    QByteArray out;
    for (const Contact& c : contacts) {
        out += version == VCardVersion::V40 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n"
                                            : "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        if (!c.uid.isEmpty())
            appendFolded(out, "UID:" + escaped(c.uid));
        // An entry with a number and no name is named by its number, which every address
        // book keeps (an empty FN is dropped by some, refused by others).
        const QString name = c.name && !c.name->trimmed().isEmpty() ? *c.name : c.number.value_or(QString());
        QString family = name;
        family.replace(QLatin1Char(';'), QLatin1Char(','));
        appendFolded(out, "N:" + escaped(family) + ";;;;");
        appendFolded(out, "FN:" + escaped(name));
        // A number is text, kept as typed: 4.0's tel: URI form would change it.
        if (c.number)
            appendFolded(out, "TEL:" + escaped(*c.number));
        if (c.note)
            appendFolded(out, "NOTE:" + escaped(*c.note));
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace tnv::formats
