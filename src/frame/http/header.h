#ifndef MC_FRAME_HTTP_HEADER_H_
#define MC_FRAME_HTTP_HEADER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mc::frame {

// The canonical form of a header name: the first letter and every letter
// after a hyphen upper case, the rest lower case ("X-Requested-By"). A name
// with a byte that is not allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

// The Base64 form of data (RFC 4648: standard alphabet, padded).
std::string Base64(std::string_view data);

// The "Authorization" value of HTTP basic authentication (RFC 7617):
// "Basic " and the Base64 form of user, ":" and password.
std::string BasicAuthValue(std::string_view user, std::string_view password);

// HTTP header fields: name to values in the order added. Every operation
// canonicalises the name; iteration is in ascending order of names.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  // Appends a value.
  void Add(std::string_view key, std::string value);
  // Makes value the only value.
  void Set(std::string_view key, std::string value);
  // Removes every value.
  void Del(std::string_view key);
  // The first value, or the empty text.
  std::string Get(std::string_view key) const;
  // All values; empty when absent.
  const std::vector<std::string>& Values(std::string_view key) const;
  // True when the name has at least one value.
  bool Has(std::string_view key) const;

  bool empty() const { return fields_.empty(); }
  Map::const_iterator begin() const { return fields_.begin(); }
  Map::const_iterator end() const { return fields_.end(); }

 private:
  Map fields_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_HEADER_H_
