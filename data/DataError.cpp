/*
 * Words the errors of the database layer. An error holds either a fixed text or a function that
 * writes its sentence, and in the second case the sentence can be written again later with the
 * places where a window shows the fields. The two static helpers build the bracketed parts of such
 * sentences, and fall back to the file's own names or to nothing when a field has no place on
 * screen.
 */
#include "data/DataError.h"

namespace tnv::data {

QString errorText(int number)
{
    switch (number) {
    case DataErr::NotOpen:
        return QStringLiteral("The list has not been opened yet.");
    case DataErr::NoCurrentRow:
        return QStringLiteral("There is no current record: no row is selected to act on.");
    case DataErr::FileNotFound:
        return QStringLiteral("The team database file could not be found.");
    case DataErr::DiskError:
        return QStringLiteral("The team database file could not be read or written: the disk or its folder "
                              "refused.");
    case DataErr::NotAFile:
        return QStringLiteral("The name of the team database file does not lead to a file.");
    case DataErr::FileReplaced:
        return QStringLiteral("The team database file was deleted, moved or replaced while it was open.");
    case DataErr::ReadOnly:
        return QStringLiteral(
            "The team database file cannot be changed: the file or its folder is read-only.");
    case DataErr::BadCriteria:
        return QStringLiteral("The search could not be understood.");
    case DataErr::TableNotFound:
        return QStringLiteral("The team database file has no such table.");
    case DataErr::BadRecordSource:
        return QStringLiteral("The list's query could not be understood.");
    case DataErr::BadBookmark:
        return QStringLiteral("That row is no longer in the list.");
    case DataErr::RowDeleted:
        return QStringLiteral("The row has been deleted, perhaps by another program.");
    case DataErr::RowChanged:
        return QStringLiteral(
            "Another program has changed the row since it was shown here; nothing was saved.");
    case DataErr::ValueTooLong:
        return QStringLiteral("A value is too long for its field.");
    case DataErr::ValueNotAsTyped:
        return QStringLiteral("A value would be saved as another value than the one typed.");
    case DataErr::FileBusy:
        return QStringLiteral("The team database file is busy: another program is writing to it.");
    case DataErr::FieldNotFound:
        return QStringLiteral("The team database file has no such field.");
    case DataErr::NotADatabase:
        return QStringLiteral("The file is not a team database.");
    case DataErr::AccessFile:
        return QStringLiteral(
            "The file is an old Access database; convert it with: tnvdb import OLD.mdb NEW.mdb");
    // EngineFailure has no case of its own and gets this sentence too, with 3000 as its number.
    default:
        return QStringLiteral("The team database reported an error (number %1).").arg(number);
    }
}

DataError::DataError(int number, QString text, QString field)
    : AppError(number, std::move(text)), m_field(std::move(field))
{
}

// The sentence is first written with an empty namer, so it must cope with one. The base class is
// initialised before the members, so the function is called before it is moved into m_sentence.
DataError::DataError(int number, Sentence sentence, QString field, QStringList changed)
    : AppError(number, sentence(FieldNamer())), m_field(std::move(field)), m_changed(std::move(changed)),
      m_sentence(std::move(sentence))
{
}

DataError DataError::naming(const FieldNamer& place) const
{
    if (!m_sentence || !place)
        return *this;
    // This constructor takes only a finished text, so the changed fields and the sentence are
    // copied over afterwards. Keeping the sentence lets the result be named again by another
    // window.
    DataError named(number(), m_sentence(place), m_field);
    named.m_changed = m_changed;
    named.m_sentence = m_sentence;
    return named;
}

// It is all or nothing: a single field without a place makes the whole list use the file's names,
// so the two kinds are never mixed.
QString DataError::fieldList(const QStringList& fields, const FieldNamer& place)
{
    // Without this, takeLast() below would be called on an empty list.
    if (fields.isEmpty())
        return {};
    QStringList places;
    for (const QString& field : fields) {
        const QString where = place ? place(field) : QString();
        if (where.isEmpty()) // a field not shown: the file's names are all there is
            return QStringLiteral(" (%1)").arg(fields.join(QStringLiteral(", ")));
        places << where;
    }
    // The last place is set apart for the "and": A, B and C become " (in A, B and C)", and a
    // single A becomes " (in A)".
    const QString last = places.takeLast();
    return QStringLiteral(" (in %1)")
        .arg(places.isEmpty() ? last : places.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

QString DataError::shownIn(const QString& field, const FieldNamer& place)
{
    const QString where = place ? place(field) : QString();
    // Nothing is added when the place already contains the field's name in any case, as "the
    // CONTACT column" does for CONTACT.
    if (where.isEmpty() || where.contains(field, Qt::CaseInsensitive))
        return {};
    return QStringLiteral(" (The field %1 is the one shown in %2.)").arg(field, where);
}

} // namespace tnv::data
