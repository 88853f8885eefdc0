#pragma once

#include <QStringList>

// tnvdb's commands for the other formats: fixtures in from a calendar (iCalendar) or a
// league's football.json, phone entries in from vCards, the diary out to a calendar and
// the phone list out to an address book, and the head-to-head record. Each returns the
// exit status; a failure throws ToolError.
namespace tnv::tools {

// The import's source is a calendar, a football.json season or vCards: by its name
// (.ics, .json, .vcf, .vcard) or, failing that, by its first line.
bool isFormatImport(const QStringList& args);
int importFormat(const QStringList& args);

// export --ics or --vcard.
bool isFormatExport(const QStringList& args);
int exportFormat(const QStringList& args);

// summary --against OPPONENT or --opponents.
bool isHeadToHead(const QStringList& args);
int headToHeadSummary(const QStringList& args);

} // namespace tnv::tools
