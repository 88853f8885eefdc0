/*
 * Judges one file in stages, from the cheapest question to the fullest: can it be used at all, is
 * it an Access file, does its content pass the team database check. The first stage that fails
 * ends the command with status 1; a file that passes is opened read-only to count its rows.
 */
#include "core/AppError.h"
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"
#include "formats/AccessFile.h"
#include "tnvdb/Command.h"

namespace tnv::tnvdb {

namespace {

using formats::FileKind;

int check(const Invocation& in)
{
    const QStringList args = in.arguments();
    if (args.size() != 1)
        throw usageError(QStringLiteral("check takes one file name."));
    const QString path = args.first();
    if (const QString problem = formats::fileProblem(path); !problem.isEmpty())
        throw AppError(err::CommandFailed, problem);
    const FileKind kind = formats::fileKind(path);
    // A later Access file is named as one too, but gets no import hint: that is said for Jet3 and
    // Jet4 alone.
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4 || kind == FileKind::AccessLater) {
        say(stderr,
            QStringLiteral("%1 is %2, not a team database.").arg(native(path), formats::fileKindName(kind)));
        if (kind != FileKind::AccessLater)
            say(stderr, convertHint(path));
        return Failed;
    }
    const QStringList problems = data::checkTeamDatabase(path);
    if (!problems.isEmpty()) {
        say(stderr, QStringLiteral("%1 is not a usable team database:").arg(native(path)));
        for (const QString& problem : problems)
            say(stderr, QStringLiteral("  - %1").arg(problem));
        return Failed;
    }
    // Opened only once the check has found no problem. The loop below dereferences findTable's
    // result without a test, so it counts on that check to report a missing table.
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    QStringList counts;
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()}) {
        // A table name cannot be bound as an SQL parameter, so the name found in the file is
        // quoted into the text.
        data::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM %1")
                                               .arg(data::quoteIdentifier(*db.findTable(layout->name))));
        count.step();
        counts << QStringLiteral("%1 %2 rows").arg(layout->name).arg(count.integer(0));
    }
    say(stdout, QStringLiteral("%1 is a usable team database (%2).")
                    .arg(native(path), counts.join(QStringLiteral(", "))));
    // These lines are remarks about a usable file: they go to standard output and leave the status
    // at success.
    for (const QString& refusal : data::numberFieldRefusals(db))
        say(stdout, QStringLiteral("  - %1").arg(refusal));
    return Succeeded;
}

} // namespace

const Command& checkCommand()
{
    static const Command command{
        QStringLiteral("check"),
        QStringLiteral("say whether a file is a usable team database"),
        {{QStringLiteral("FILE"),
          QStringLiteral("say whether FILE is a usable team database, and how many rows "
                         "each table holds")}},
        {},
        {QStringLiteral("An old Access file is named as one, with the import that converts it. A file "
                        "that is no usable team database exits with status 1 and lists what is wrong. "
                        "Of a usable one whose fields are declared as numbers (FOR INTEGER, say), it "
                        "also says what saving into them refuses: a value the field would store "
                        "otherwise than typed, such as 0044 as 44.")},
        check,
        Work::Output};
    return command;
}

} // namespace tnv::tnvdb
