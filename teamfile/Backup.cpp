/*
 * Copies a team database while others may be using it, and gives the copy its final name only once
 * it is complete. Both paths are checked before anything is created; then the pages go from the
 * source into a part file, which is moved to the name asked for. The database inside the part file
 * has to be closed before that move, so it lives in an inner block while the part file lives
 * outside it. Each refusal leaves by exception, so a returned page count means that the copy is in
 * place.
 */
#include "teamfile/Backup.h"

#include "core/AppError.h"
#include "core/NativePath.h"
#include "data/Database.h"
#include "formats/AccessFile.h"
#include "teamfile/TeamFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tnv::teamfile {

using formats::FileKind;
using formats::fileKind;

namespace {

// How long a backup waits, in all, for a writer that keeps the file locked.
constexpr std::chrono::milliseconds BusyWait{10000};
constexpr std::chrono::milliseconds BusyStep{50};

} // namespace

int backupTeamDatabase(const QString& from, const QString& to)
{
    // A symbolic link that points to nothing does not count as existing, so links are asked about
    // separately.
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink())
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for the copy.")
                .arg(native(to)));
    if (!target.dir().exists())
        throw AppError(err::CommandFailed,
                       QStringLiteral("The folder %1 does not exist.").arg(native(target.path())));
    // The kind of file is settled before it is opened as a database, so that an Access file gets a
    // message naming the import instead of a database error.
    switch (fileKind(from)) {
    case FileKind::TeamDatabase:
        break;
    case FileKind::Jet3:
    case FileKind::Jet4:
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is an Access file, not a team database. Copy it as it is, or "
                                      "bring it over with: tnvdb import %1 NEW.mdb")
                           .arg(native(from)));
    default:
        // Missing, out of reach or no file: named for why, as tnvdb check names it.
        if (const QString problem = formats::fileProblem(from); !problem.isEmpty())
            throw AppError(err::CommandFailed, problem);
        // Reached when the file has no problem of its own to report but is of another kind.
        throw AppError(err::CommandFailed, QStringLiteral("%1 is not a team database.").arg(native(from)));
    }
    if (QFileInfo(from).canonicalFilePath() == target.absoluteFilePath())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 cannot be backed up onto itself.").arg(native(from)));

    const data::Database source = data::Database::open(from, data::Database::Mode::ReadOnly);
    PartFile part(to);
    int pages = 0;
    {
        // Built under a hidden name, but named to the user by the name asked for.
        data::Database copy = data::Database::create(part.path(), to, markAsPart);
        part.hold();
        const auto result = source.backupInto(copy, BusyWait, BusyStep);
        pages = result.pages;
        // Ends other than Done become exceptions here, inside the block, so that the copy is
        // closed before the part file goes out of scope. The busy message turns 10000 ms into 10
        // seconds.
        switch (result.end) {
        case data::Database::BackupEnd::Done:
            break;
        case data::Database::BackupEnd::Busy:
            throw AppError(err::CommandFailed,
                           QStringLiteral("%1 stayed locked by another program for %2 seconds; "
                                          "nothing was written. Try again in a moment.")
                               .arg(native(from))
                               .arg(BusyWait.count() / 1000));
        case data::Database::BackupEnd::WriteFailed:
            copy.fail(result.rc, QStringLiteral("writing"));
        case data::Database::BackupEnd::ReadFailed:
            source.fail(result.rc, QStringLiteral("reading"));
        }
    } // closed here, so that no journal is left beside it
    try {
        part.moveIntoPlace();
    } catch (const AppError&) {
        // The name was free at the start, but another program may have taken it during the copy.
        // Looking again tells that case from other failures of the move, which are passed on as
        // they came.
        if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
            throw AppError(
                err::CommandFailed,
                QStringLiteral("%1 appeared while the copy was made; it was left as it is and nothing "
                               "was written.")
                    .arg(native(to)));
        throw;
    }
    return pages;
}

} // namespace tnv::teamfile
