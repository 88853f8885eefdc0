#pragma once

#include "teamfile/FeedUpdate.h"

#include <QByteArray>
#include <QString>

// What import --into and refresh share: a copy of a remembered feed brought into the team
// database in place.
namespace tnv::tnvdb {

// Reads bytes as a feed of feed.kind (for feed.team) and updates the team database at into
// with it, in one transaction with the feed's validators, saying what it did as import
// --into does (shown names the feed). Returns Succeeded, or Failed having said why; throws
// AppError when the file cannot be written.
int updateFromFeed(const QString& shown, const QByteArray& bytes, const teamfile::Feed& feed,
                   const QString& into);

} // namespace tnv::tnvdb
