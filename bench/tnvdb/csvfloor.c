/* The floor of a CSV import: what a C programmer writes to put a fixtures CSV (a header,
 * then DATE,TEAM,VENUE,FOR,AGAINST,SCORER,COMMENTS records, quoted as RFC 4180 says)
 * into FIXTURES: the file read through stdio, each field kept as a C string, one prepared
 * INSERT, one transaction, and an empty field stored as Null, as tnvdb import stores it. The
 * database is opened without SQLite's own locks, as tnvdb opens it: one thread uses it.
 *   csvfloor FILE.csv TEAM_DB.mdb */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Fields = 7 };

struct Field {
    char* text;
    size_t length, room;
};

static void put(struct Field* f, char c)
{
    if (f->length == f->room) {
        f->room = f->room ? 2 * f->room : 64;
        f->text = realloc(f->text, f->room);
        if (!f->text)
            exit(1);
    }
    f->text[f->length++] = c;
}

/* Reads one record into fields; returns how many fields it had, 0 at the end. */
static int readRecord(FILE* in, struct Field* fields)
{
    int n = 0, c = getc_unlocked(in);
    if (c == EOF)
        return 0;
    for (int i = 0; i < Fields; ++i)
        fields[i].length = 0;
    for (;;) {
        struct Field* f = &fields[n < Fields ? n : Fields - 1];
        if (c == '"') {
            for (;;) {
                c = getc_unlocked(in);
                if (c == EOF)
                    return n + 1;
                if (c == '"') {
                    c = getc_unlocked(in);
                    if (c != '"')
                        break;
                }
                put(f, (char)c);
            }
        } else {
            while (c != ',' && c != '\r' && c != '\n' && c != EOF) {
                put(f, (char)c);
                c = getc_unlocked(in);
            }
        }
        ++n;
        if (c == ',') {
            c = getc_unlocked(in);
            continue;
        }
        if (c == '\r')
            c = getc_unlocked(in);
        return n; /* at '\n' or the end */
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    FILE* in = fopen(argv[1], "rb");
    sqlite3* db = NULL;
    if (!in || sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK)
        return 1;
    sqlite3_stmt* insert = NULL;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &insert, NULL) != SQLITE_OK)
        return 1;
    struct Field fields[Fields];
    memset(fields, 0, sizeof fields);
    if (!readRecord(in, fields)) /* the header */
        return 1;
    sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL);
    int rows = 0;
    while (readRecord(in, fields)) {
        for (int i = 0; i < Fields; ++i) {
            if (fields[i].length) {
                put(&fields[i], 0);
                sqlite3_bind_text(insert, i + 1, fields[i].text, -1, SQLITE_STATIC);
            }
            else
                sqlite3_bind_null(insert, i + 1);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            return 1;
        sqlite3_reset(insert);
        ++rows;
    }
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK)
        return 1;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fclose(in);
    printf("%d\n", rows);
    return 0;
}
