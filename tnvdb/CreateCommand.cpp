/*
 * Makes a new team database, empty or filled with a sample season, and declares the create command
 * that leads there. createCommand() hands out one declaration holding a pointer to create(), which
 * checks the arguments, collects the rows and passes a filling function to writeNewTeamDatabase.
 * The success message comes last, so a throw on the way leaves it unsaid.
 */
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"
#include "season/SampleSeason.h"
#include "teamfile/TeamFile.h"
#include "tnvdb/Command.h"

namespace tnv::tnvdb {

namespace {

int create(const Invocation& in)
{
    const QStringList args = in.arguments();
    const bool sample = in.isSet(QStringLiteral("sample"));
    // The count is tested before first() is called, which needs a list that is not empty.
    if (args.size() != 1)
        throw usageError(QStringLiteral("create takes one file name, optionally after --sample."));
    if (args.first().isEmpty())
        throw usageError(QStringLiteral("create needs a file name; an empty one names no file."));
    const QString path = args.first();
    // Without --sample both lists are empty, so the filling function below serves either form and
    // then has no rows to insert.
    const QList<formats::Row> fixtures = sample ? season::sampleFixtures() : QList<formats::Row>{};
    const QList<formats::Row> phones = sample ? season::samplePhones() : QList<formats::Row>{};
    teamfile::writeNewTeamDatabase(path, [&](data::Database& db) {
        data::insertRows(db, data::fixturesLayout(), fixtures);
        data::insertRows(db, data::phonesLayout(), phones);
    });
    if (sample)
        say(stdout, QStringLiteral("Made the team database %1 with %2 fixtures and %3 phone entries.")
                        .arg(native(path))
                        .arg(fixtures.size())
                        .arg(phones.size()));
    else
        say(stdout, QStringLiteral("Made the empty team database %1.").arg(native(path)));
    return Succeeded;
}

} // namespace

const Command& createCommand()
{
    // Static because commands() keeps this object's address. The initialisers go by position, in
    // the order of Command's members.
    static const Command command{
        QStringLiteral("create"),
        QStringLiteral("make a new team database"),
        {{QStringLiteral("FILE"), QStringLiteral("make an empty team database (FIXTURES and PHONES)")},
         {QStringLiteral("--sample FILE"),
          QStringLiteral("the same, filled with a season of fixtures and a few phone numbers to try the "
                         "program with")}},
        {{QStringLiteral("sample"), {}, QStringLiteral("fill it with the sample season")}},
        {QStringLiteral("FILE must not exist: create never replaces a file. The file is made under a "
                        "temporary name beside FILE and appears only when complete.")},
        create,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
