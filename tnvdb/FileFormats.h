#pragma once

#include "teamfile/FeedUpdate.h"
#include "tnvdb/Command.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The formats import reads and export writes, each declared once (FileFormats.cpp): how
// it is told, which options go with it and which function does the work. import and
// export go through the table, so that a new format is one entry and its functions.
namespace tnv::tnvdb {

// What an import was given, decided once: the file (or address) and where it goes.
struct ImportJob
{
    QString from;                    // as given, for messages
    std::optional<QByteArray> bytes; // what an address gave; else the file from is read
    teamfile::Feed feed;             // what a feed is remembered as (formats with a name)
    QStringList teams;               // --team, each name
    QString to;                      // the new team database, or the existing one with into
    bool into = false;               // --into: add to to in place
    bool explain = false, bringBack = false;
};

// What the rows of an import become, which decides what --team means for it.
enum class Holds
{
    Tables,   // whole tables (FIXTURES, PHONES)
    Fixtures, // the matches of the club --team names
    Phones,   // phone entries
};

// An option export takes only with one format: the words when it comes with another,
// and what is wrong with its value ("" when nothing).
struct ExportOption
{
    QString name;                                // "vcard-version"
    QString (*misplaced)(const QString& chosen); // chosen: the switch given ("--ics"), or ""
    QString (*problem)(const QString& value) = nullptr;
};

struct FileFormat
{
    // What a feed of this format is remembered as ("football.json"); empty for one that is
    // never a feed (read once into a team database, never from an address).
    QString name = {};
    // Its names' suffixes, lower case: a name ending so is this format, whatever it holds.
    QStringList extensions = {};
    // How its first line begins (upper case, after blanks and a byte-order mark), when that
    // tells it; answerStart: how an address's answer begins, failing every first line.
    QByteArray firstLine = {}, answerStart = {};
    // Taken for a file that nothing above tells (an Access file, which says what it is
    // when read); intoFallback: taken instead with --into for a file that is no database.
    bool fallback = false, intoFallback = false;

    // import: what it holds, the options it takes beyond --team (which goes with
    // Fixtures), the line a wrong count of files gets when not the general one, and the
    // import itself. Without import there is none.
    Holds holds = Holds::Tables;
    bool into = false, explain = false, bringBack = false;
    QString wrongCount = {};
    int (*import)(const ImportJob&) = nullptr;

    // export: the switch that asks for it ("ics" for --ics; empty: export's default), its
    // options, how many files it takes and what a wrong count gets, and the export itself.
    QString exportSwitch = {};
    QList<ExportOption> exportOptions = {};
    qsizetype exportFiles = 0;
    QString exportWrongCount = {};
    int (*exportRun)(const QStringList& files, const Invocation& in) = nullptr;
};

// Every format, in the order export checks their options.
const QList<FileFormat>& fileFormats();
// The format whose feeds are remembered as name, or null.
const FileFormat* formatNamed(const QString& name);

// Each format's import (ImportCommand.cpp) and export (ExportCommand.cpp).
int importAccess(const ImportJob& job);
int importCsv(const ImportJob& job);
int importCalendar(const ImportJob& job);
int importLeague(const ImportJob& job);
int importCards(const ImportJob& job);
int exportTable(const QStringList& files, const Invocation& in);
int exportCalendar(const QStringList& files, const Invocation& in);
int exportCards(const QStringList& files, const Invocation& in);

} // namespace tnv::tnvdb
