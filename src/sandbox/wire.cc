/*
 * Makes the identifiers, times, error answers and JSON text that the sandbox's services put on the
 * wire, and compares secrets. The functions keep no state between calls, and only RandomUUID
 * builds on another one, RandomHex. The two JSON functions depend on ordered_json, which writes
 * members in the order they were inserted.
 */
#include "sandbox/wire.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "util/format.h"

namespace mc::sandbox {

std::string RandomHex(size_t n) {
  std::vector<unsigned char> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    // Without a secure source there is nothing safe to hand out.
    std::abort();
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3a becomes "3a", so the text has 2 * n characters.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string RandomUUID() {
  std::string h = RandomHex(16);
  h[12] = '4';
  // The first digit of the fourth group carries the variant in its top bits. Keeping the low two
  // bits of the random digit picks one of four: "e" is 14, 14 & 3 is 2, which gives "a".
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
         h.substr(16, 4) + "-" + h.substr(20);
}

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string JupyterTime(int64_t millis) {
  std::time_t secs = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The milliseconds are widened to six digits: 1234 gives second 1 and "234000".
  return util::Format("%s.%06dZ", buf, static_cast<int>(millis % 1000) * 1000);
}

HttpResponse RemoteException(int status, std::string_view exception,
                             std::string_view java_class,
                             std::string_view message, bool yarn_order) {
  nlohmann::ordered_json inner;
  inner["exception"] = exception;
  // Insertion order is output order, so the two branches differ only in which member comes first.
  if (yarn_order) {
    inner["message"] = message;
    inner["javaClassName"] = java_class;
  } else {
    inner["javaClassName"] = java_class;
    inner["message"] = message;
  }
  nlohmann::ordered_json body;
  body["RemoteException"] = inner;
  return HttpResponse::With(status, body.dump(),
                            yarn_order ? "application/json; charset=utf-8"
                                       : "application/json");
}

bool SecretEquals(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads a.size() bytes from both texts, so unequal lengths must be turned away
  // first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string PythonJSON(const nlohmann::ordered_json& value) {
  std::string compact = value.dump();
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    out += c;
    if (in_string) {
      if (c == '\\') {
        // Copies the escaped character together with its backslash, so that \" does not end the
        // string.
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == ':') {
      // dump() without an indent writes no spaces, so {"a":[1,2]} becomes {"a": [1, 2]}, while
      // commas and colons inside strings stay as they are.
      out += ' ';
    }
  }
  return out;
}

}  // namespace mc::sandbox
