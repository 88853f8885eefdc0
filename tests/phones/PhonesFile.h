#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tnv::test {

// One PHONES row: NAME NUMBER CONTACT.
using Phone = QStringList;

// Makes TEAM_DB.mdb in folder with these rows, in this order; returns its path.
QString makePhonesFile(const QString& folder, const QList<Phone>& rows = {});
// The same with count generated rows ("Name 1", "01234 000001", "Contact 1" ...), in one transaction.
QString makeLargePhonesFile(const QString& path, int count);

// The PHONES rows as the file holds them, in table order, read with sqlite3 itself so
// that a test never takes the window's word for what was saved. Null reads as "<null>".
QList<Phone> readPhones(const QString& path);

// Runs one statement on the file with sqlite3 itself.
void execOnFile(const QString& path, const QString& sql);

} // namespace tnv::test
