#include "formats/VCard.h"

#include "formats/Fixture.h"
#include "formats/TeamName.h"

#include <QRegularExpression>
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

// What a bare 2.1 parameter is the value of: ;QUOTED-PRINTABLE and ;BASE64 are
// encodings, ;PREF and ;CELL types.
QByteArray bareParameter(const QByteArray& value)
{
    const QByteArray v = value.trimmed().toUpper();
    if (v == "QUOTED-PRINTABLE" || v == "BASE64" || v == "B" || v == "8BIT" || v == "7BIT")
        return "ENCODING";
    return "TYPE";
}

// A parameter's values, upper case: TYPE=cell,pref and TYPE="cell,pref" give CELL PREF;
// a bare 2.1 parameter (;PREF) gives itself.
QList<QByteArray> paramValues(const Line& line, const QByteArray& name)
{
    QList<QByteArray> values;
    for (const QByteArray& p : line.params) {
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = eq < 0 ? bareParameter(p) : p.left(eq).trimmed().toUpper();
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

// The value as text: quoted-printable or base64 undone, read in its declared character
// set (UTF-8 when none is), a leading U+FEFF dropped, escapes undone unless raw. On
// failure, why it is no text.
std::optional<QString> valueText(const Line& line, bool raw, bool unicodeFile, QString* why = nullptr)
{
    QByteArray bytes = line.value;
    const QList<QByteArray> encoding = paramValues(line, "ENCODING");
    if (encoding.contains("QUOTED-PRINTABLE"))
        bytes = quotedPrintable(bytes);
    else if (encoding.contains("B") || encoding.contains("BASE64"))
        bytes = QByteArray::fromBase64(bytes.trimmed());
    QByteArray charset = paramValues(line, "CHARSET").value(0);
    // Files that say ISO-8859-1 are Windows-1252 (the euro sign at 0x80), as browsers read them.
    if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "US-ASCII")
        charset = "WINDOWS-1252";
    QString text;
    if (unicodeFile || charset.isEmpty() || charset == "UTF-8") {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            if (why)
                *why = QStringLiteral("is not UTF-8 text");
            return std::nullopt;
        }
    } else {
        QStringDecoder declared(charset.constData(), QStringDecoder::Flag::Stateless);
        if (!declared.isValid()) {
            if (why)
                *why = QStringLiteral("is in the character set %1, which this computer does not know")
                           .arg(QString::fromLatin1(charset));
            return std::nullopt;
        }
        text = declared.decode(bytes);
        if (declared.hasError()) {
            if (why)
                *why = QStringLiteral("is not %1 text, as it says").arg(QString::fromLatin1(charset));
            return std::nullopt;
        }
    }
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return raw ? text : unescaped(text);
}

// The text without blanks around it or a byte-order mark before it, which show nothing.
QString tidy(QString text)
{
    for (qsizetype size = -1; size != text.size();) {
        size = text.size();
        text = text.trimmed();
        while (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    return text;
}

// A number as a phone writes it; a tel: URI ("tel:+44-1632-960305") gives the number in it.
QString telNumber(const Line& tel, QString number)
{
    static const QRegularExpression uri(QStringLiteral("^tel:[^\\s]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const bool isUri = paramValues(tel, "VALUE").contains("URI") || uri.match(number).hasMatch();
    while (isUri && number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) // "tel:tel:" too
        number = number.mid(4).trimmed();
    return number;
}

// The note cut to what the phone list holds, at a word where there is one: the part
// kept, and the rest.
std::pair<QString, QString> cutAtWord(const QString& note, qsizetype most)
{
    qsizetype end = 0, count = 0;
    while (end < note.size() && count < most) {
        end += note[end].isHighSurrogate() && end + 1 < note.size() ? 2 : 1;
        ++count;
    }
    if (end >= note.size())
        return {note, QString()};
    // At a line's end (a whole "Other number" line goes), else at a blank, in the second
    // half; else where it must be.
    qsizetype at = note.lastIndexOf(QLatin1Char('\n'), end);
    if (at <= end / 2) {
        at = end;
        while (at > end / 2 && !note[at].isSpace())
            --at;
    }
    if (at <= end / 2)
        at = end;
    return {note.left(at).trimmed(), note.mid(at).trimmed()};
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

namespace {

// The text of a file that begins with a UTF-16 byte-order mark, as UTF-8; others as they are.
QByteArray asUtf8(const QByteArray& input, bool* unicodeFile)
{
    *unicodeFile = false;
    if (input.startsWith("\xFF\xFE") || input.startsWith("\xFE\xFF")) {
        *unicodeFile = true;
        QStringDecoder utf16(input.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                          : QStringDecoder::Utf16BE);
        return QString(utf16.decode(input.mid(2))).toUtf8();
    }
    return input.startsWith("\xEF\xBB\xBF") ? input.mid(3) : input;
}

// Whether the line's own parameters (not its value) say quoted-printable.
bool declaresQuotedPrintable(const QByteArray& line)
{
    const std::optional<Line> split = splitLine(line, 0);
    return split && paramValues(*split, "ENCODING").contains("QUOTED-PRINTABLE");
}

bool isEndLine(const QByteArray& text)
{
    return text.trimmed().toUpper() == "END:VCARD";
}

} // namespace

VCardRead readVCards(const QByteArray& input)
{
    VCardRead read;
    bool unicodeFile = false;
    const QByteArray bytes = asUtf8(input, &unicodeFile);
    // Unfold: a line end followed by a blank continues the line. Quoted-printable's own
    // soft break (a line ending in =) continues it too, and a blank after it (as Android
    // writes it) is the fold's, not the value's.
    QList<std::pair<QByteArray, qsizetype>> lines;
    qsizetype lineNumber = 0;
    bool softBreak = false; // the line before ended in a soft break of quoted-printable
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype end = i;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        QByteArray text = bytes.mid(i, end - i);
        ++lineNumber;
        i = end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
        const bool folded = (text.startsWith(' ') || text.startsWith('\t')) && !lines.isEmpty();
        if (softBreak && !isEndLine(text)) {
            lines.last().first.chop(1);
            lines.last().first += folded ? text.mid(1) : text;
        } else if (folded) {
            lines.last().first += text.mid(1);
        } else if (!text.trimmed().isEmpty()) {
            lines.append({text, lineNumber});
        }
        softBreak = !lines.isEmpty() && lines.last().first.endsWith('=') &&
                    declaresQuotedPrintable(lines.last().first);
    }

    bool inCard = false;
    qsizetype cardNumber = 0, cardLine = 0;
    std::optional<Line> fn, n, org, uid;
    QList<Line> notes, tels;
    bool bad = false;
    const auto problem = [&](const QString& text) {
        read.problems << QStringLiteral("Card %1 (line %2): %3").arg(cardNumber).arg(cardLine).arg(text);
        bad = true;
    };
    // The value of a property the card uses: only those can refuse it.
    const auto used = [&](const Line& line, bool raw) -> std::optional<QString> {
        QString why;
        const std::optional<QString> value = valueText(line, raw, unicodeFile, &why);
        if (!value)
            problem(QStringLiteral("the %1 on line %2 %3")
                        .arg(QString::fromLatin1(line.name))
                        .arg(line.number)
                        .arg(why));
        return value;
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
            fn.reset(), n.reset(), org.reset(), uid.reset(), notes.clear(), tels.clear();
            bad = false;
            continue;
        }
        if (!inCard)
            continue;
        if (line->name == "END" && line->value.trimmed().toUpper() == "VCARD") {
            inCard = false;
            Contact c;
            // A card with no name of a person (a club's office, a taxi firm) names its
            // organisation.
            QString name;
            if (fn)
                name = tidy(used(*fn, false).value_or(QString()));
            if (name.isEmpty() && n)
                name = nameFromN(used(*n, true).value_or(QString()));
            if (name.isEmpty() && org)
                name = orgName(used(*org, true).value_or(QString()));
            c.name = nonEmpty(tidy(name));
            qsizetype chosen = -1;
            for (qsizetype t = 0; t < tels.size(); ++t)
                if (isPreferred(tels[t]) && (chosen < 0 || preference(tels[t]) < preference(tels[chosen])))
                    chosen = t;
            if (chosen < 0 && !tels.isEmpty())
                chosen = 0;
            QStringList noteLines;
            for (const Line& note : notes)
                if (const std::optional<QString> text = used(note, false); text && !text->isEmpty())
                    noteLines << *text;
            for (qsizetype t = 0; t < tels.size(); ++t) {
                const QString number =
                    tidy(telNumber(tels[t], tidy(used(tels[t], false).value_or(QString()))));
                if (t == chosen) {
                    c.number = nonEmpty(number);
                    continue;
                }
                if (number.isEmpty())
                    continue;
                const QString types = typesOf(tels[t]);
                noteLines << (types.isEmpty() ? QStringLiteral("Other number: %1").arg(number)
                                              : QStringLiteral("Other number (%1): %2").arg(types, number));
            }
            const QString card =
                QStringLiteral("Card %1 (%2line %3)")
                    .arg(cardNumber)
                    .arg(c.name ? QLatin1Char('"') + printable(*c.name) + QStringLiteral("\", ") : QString())
                    .arg(cardLine);
            for (const auto& [field, value] :
                 {std::pair{QStringLiteral("name"), c.name}, std::pair{QStringLiteral("number"), c.number}})
                if (value)
                    if (const std::optional<char16_t> control = controlCharacter(*value))
                        problem(
                            QStringLiteral("its %1 holds a control character (%2), which no %1 in the phone "
                                           "list may hold")
                                .arg(field, codePointText(*control)));
            if (bad)
                continue;
            QString note = noteLines.join(QLatin1Char('\n'));
            if (characters(note) > ShortTextLimit) {
                const auto [kept, rest] = cutAtWord(note, ShortTextLimit);
                read.cut << QStringLiteral("%1: its note is %2 characters, more than the %3 the phone list "
                                           "holds; it keeps the first %4, and this was cut: \"%5\"")
                                .arg(card)
                                .arg(characters(note))
                                .arg(ShortTextLimit)
                                .arg(characters(kept))
                                .arg(printable(rest.simplified()));
                note = kept;
            }
            c.note = nonEmpty(note);
            if (uid)
                c.uid = used(*uid, false).value_or(QString()).trimmed();
            if (!c.name && !c.number && !c.note) {
                read.skipped << QStringLiteral("%1: it has no name, number or note").arg(card);
                continue;
            }
            read.contacts << c;
            continue;
        }
        if (line->name == "FN" && !fn) // the first: others are the same name in other languages
            fn = *line;
        else if (line->name == "N")
            n = *line;
        else if (line->name == "ORG" && !org)
            org = *line;
        else if (line->name == "NOTE")
            notes << *line;
        else if (line->name == "TEL")
            tels << *line;
        else if (line->name == "UID" && !uid)
            uid = *line;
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
