#pragma once

#include "core/AppError.h"

#include <QStringList>

#include <functional>

namespace tnv::data {

// Error numbers of the database layer. Each has a standard text (errorText) and each
// thrown error carries that text filled in with the file, table or field concerned.
namespace DataErr {
inline constexpr int NotOpen = 91;         // the record source has not been opened
inline constexpr int EngineFailure = 3000; // anything else the engine reports
inline constexpr int NoCurrentRow = 3021;
inline constexpr int FileNotFound = 3024;
inline constexpr int DiskError = 3043;    // the disk or the folder refused a read or write
inline constexpr int NotAFile = 3044;     // a folder, a named pipe, a device, a link loop
inline constexpr int FileReplaced = 3045; // deleted, moved or replaced while open
inline constexpr int ReadOnly = 3051;
inline constexpr int BadCriteria = 3077;
inline constexpr int TableNotFound = 3078;
inline constexpr int BadRecordSource = 3131;
inline constexpr int BadBookmark = 3159;
inline constexpr int ValueTooLong = 3163;
inline constexpr int ValueNotAsTyped = 3421; // a number field would store another value than typed
inline constexpr int FileBusy = 3260;
inline constexpr int RowDeleted = 3167;
inline constexpr int RowChanged = 3197; // another program changed the row since it was read
inline constexpr int FieldNotFound = 3265;
inline constexpr int NotADatabase = 3343;
inline constexpr int AccessFile = 3344;
} // namespace DataErr

// The catalogue: the standard text for an error number, with placeholders left
// generic ("the file", "a field"). Unknown numbers get a general sentence.
QString errorText(int number);

// Where the user sees a field of the file, in words for a message ("the “Opponent” box",
// "the CONTACT column"), or empty when it is not shown: a window supplies one.
using FieldNamer = std::function<QString(const QString& field)>;

class DataError : public AppError
{
public:
    DataError(int number, QString text, QString field = {});
    // A sentence that names fields of the file writes each through the namer it is given,
    // so that a window can tell them by where it shows them; text() names none.
    using Sentence = std::function<QString(const FieldNamer& place)>;
    DataError(int number, Sentence sentence, QString field = {}, QStringList changed = {});

    // The field concerned, when there is one (a value too long, a field not found).
    const QString& field() const { return m_field; }
    // Another program's change: the fields it changed.
    const QStringList& changedFields() const { return m_changed; }

    // The same error, its sentence written with each field named by place.
    DataError naming(const FieldNamer& place) const;

    // The fields as a sentence names them: " (in the “Opponent” box and the
    // “Comments” box)" when place names every one, else by the file's names, " (TEAM, COMMENTS)".
    static QString fieldList(const QStringList& fields, const FieldNamer& place);
    // " (The field TEAM is the one shown in the “Opponent” box.)", when place shows it
    // under another name; else empty.
    static QString shownIn(const QString& field, const FieldNamer& place);

private:
    QString m_field;
    QStringList m_changed;
    Sentence m_sentence;
};

} // namespace tnv::data
