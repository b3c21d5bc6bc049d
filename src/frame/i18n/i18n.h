#ifndef MC_FRAME_I18N_I18N_H_
#define MC_FRAME_I18N_I18N_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mc::frame {

// Placeholder values for a message: {{.Name}} is replaced by values["Name"].
using TranslationValues = std::map<std::string, std::string>;
using TranslateFunc =
    std::function<std::string(std::string_view key, const TranslationValues&)>;

// The process-wide translation of the frame's own texts: English until the
// frame installs the host locale's catalogue. A key the catalogue lacks is
// returned unchanged (with its placeholders filled).
std::string T(std::string_view key, const TranslationValues& values = {});
void SetT(TranslateFunc f);

// The translation function for a list of locale texts (the host's locale).
TranslateFunc Tfunc(const std::vector<std::string>& locales);

}  // namespace mc::frame

#endif  // MC_FRAME_I18N_I18N_H_
