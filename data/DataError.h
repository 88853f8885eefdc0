#pragma once

#include "core/AppError.h"

#include <QStringList>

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

class DataError : public AppError
{
public:
    DataError(int number, QString text, QString field = {});
    // The field concerned, when there is one (a value too long, a field not found).
    const QString& field() const { return m_field; }

    // Another program's change: the fields it changed, and where the text names them,
    // " (TEAM, COMMENTS)", so that a window can name them as it shows them instead.
    static QString fieldList(const QStringList& fields);
    DataError& withChangedFields(QStringList fields);
    const QStringList& changedFields() const { return m_changed; }

private:
    QString m_field;
    QStringList m_changed;
};

} // namespace tnv::data
