#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// vCard, as phones and address books write it: 3.0 (RFC 2426) and 4.0 (RFC 6350) read,
// 2.1's quoted-printable values too; 3.0 and 4.0 written. Read by hand: Debian's vCard readers
// come with a whole address-book service (Evolution's libebook) or with Qt 5 (KDE's
// KContacts), neither of which a Qt 6 command-line tool can take.
namespace tnv::formats {

// One phone entry: NAME, NUMBER, CONTACT; nullopt is an empty field.
struct Contact
{
    std::optional<QString> name, number, note;
    QString uid = {}; // the card's UID, when it has one
    bool operator==(const Contact&) const = default;
};

struct VCardRead
{
    QList<Contact> contacts;
    QStringList problems; // each names the card (its number in the file and its line)
    QStringList cut;      // cards whose note was cut to fit, with what was cut
    QStringList skipped;  // cards with nothing to take (only a photo)
};

// Every card in bytes (UTF-8, or UTF-16 with its byte-order mark). Lines are unfolded
// (CR LF or LF followed by a blank), quoted-printable and base64 undone (2.1's bare
// ;QUOTED-PRINTABLE too), a declared CHARSET read (ISO-8859-1 as Windows-1252), escapes
// undone (\n \, \; \\), groups ("item1.TEL") ignored. Only what is used can refuse a card:
// a damaged ORG beside an FN does not. A note longer than the phone list holds is cut at
// a word (cut says so); a card with nothing to take is skipped. The number is the TEL marked
// preferred (PREF=1 in 4.0, TYPE=pref in 3.0, PREF in 2.1), or else the first; the other
// numbers go into the note after the card's NOTE, one a line, with their types
// ("Other number (work): 0161 496 0000"). The name is FN, or else N given before family,
// or else ORG.
VCardRead readVCards(const QByteArray& bytes);

// The address books a file may be (photos and all): larger ones are refused before a
// byte is read.
inline constexpr qint64 VCardFileLimit = qint64(100) * 1000 * 1000;

// One vCard a contact, 3.0 (what phones' own address books and CardDAV servers read) or
// 4.0: UID when the contact has one, N and FN from the name (from the number when there is
// no name), TEL from the number exactly as typed, NOTE from the contact; CR LF line ends,
// folded at 75 octets between characters.
enum class VCardVersion
{
    V30,
    V40
};
QByteArray writeVCards(const QList<Contact>& contacts, VCardVersion version = VCardVersion::V30);

} // namespace tnv::formats
