// Tokens with their rights, and the login sessions the cookie names.
#include <openssl/crypto.h>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

}  // namespace

bool add_token(Store& s, const std::string& name, const std::string& hash, bool read, bool upload) {
  bool added = false;
  in_transaction(s, [&](Db& db) {
    // A revoked token keeps its row (its uploads name it) under its name
    // and number, which no valid name can be; the name is free again.
    db.query("UPDATE tokens SET name = name || '~' || id WHERE name = ? AND revoked IS NOT NULL", {Param::of(name)});
    Rows r = db.query(
        "INSERT INTO tokens (name, hash, created, can_read, can_upload) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (name) DO NOTHING RETURNING id",
        {Param::of(name), Param::of(hash), Param::of(now_utc()), Param::of(read ? 1 : 0), Param::of(upload ? 1 : 0)});
    added = !r.empty();
  });
  return added;
}

std::vector<TokenRow> list_tokens(Store& s) {
  std::vector<TokenRow> out;
  with_db(s, [&](Db& db) {
    for (const Row& r :
         db.query("SELECT id, name, created, revoked, can_read, can_upload FROM tokens ORDER BY name"))
      out.push_back({num(r[0]), r[1].substr(0, r[1].find('~')), r[2], r[3], num(r[4]) != 0, num(r[5]) != 0});
  });
  return out;
}

bool revoke_token(Store& s, const std::string& name) {
  bool done = false;
  in_transaction(s, [&](Db& db) {
    Rows r = db.query("UPDATE tokens SET revoked = ? WHERE name = ? AND revoked IS NULL RETURNING id",
                      {Param::of(now_utc()), Param::of(name)});
    done = !r.empty();
    // Its sessions end with it.
    if (done) db.query("DELETE FROM sessions WHERE token_id = ?", {Param::of(num(r[0][0]))});
  });
  return done;
}

int64_t find_token(Store& s, const std::string& token_hash, TokenRights* rights) {
  int64_t found = 0;
  TokenRights got;
  with_db(s, [&](Db& db) {
    // Every live hash is compared in full, so the time taken tells nothing
    // about how close a guess came.
    for (const Row& r : db.query("SELECT id, hash, can_read, can_upload FROM tokens WHERE revoked IS NULL")) {
      if (r[1].size() == token_hash.size() &&
          CRYPTO_memcmp(r[1].data(), token_hash.data(), token_hash.size()) == 0) {
        found = num(r[0]);
        got = {num(r[2]) != 0, num(r[3]) != 0};
      }
    }
  });
  if (rights) *rights = got;
  return found;
}

void add_session(Store& s, const std::string& session_hash, int64_t token_id, int64_t seconds) {
  in_transaction(s, [&](Db& db) {
    // Sessions past their time go when a new one comes.
    db.query("DELETE FROM sessions WHERE expires < ?", {Param::of(now_utc())});
    db.query("INSERT INTO sessions (hash, token_id, expires) VALUES (?, ?, ?)",
             {Param::of(session_hash), Param::of(token_id), Param::of(now_utc(seconds))});
  });
}

int64_t find_session(Store& s, const std::string& session_hash) {
  int64_t found = 0;
  with_db(s, [&](Db& db) {
    // The hash of 32 random bytes is looked up by its index: what the time
    // could tell about a guess's hash tells nothing about a session id.
    Rows r = db.query("SELECT t.id FROM sessions s JOIN tokens t ON t.id = s.token_id WHERE s.hash = ? AND"
                      " s.expires > ? AND t.revoked IS NULL AND t.can_read = 1",
                      {Param::of(session_hash), Param::of(now_utc())});
    if (!r.empty()) found = num(r[0][0]);
  });
  return found;
}

void drop_session(Store& s, const std::string& session_hash) {
  in_transaction(s, [&](Db& db) { db.query("DELETE FROM sessions WHERE hash = ?", {Param::of(session_hash)}); });
}

}  // namespace benchlog::serve
