#include "frame/hostconfig/core_config.h"

#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "frame/hostconfig/config_helpers.h"
#include "frame/plugin/disk_persistor.h"
#include "frame/plugin/json_marshal.h"
#include "util/format.h"
#include "util/json_input.h"

namespace mc::frame::core_config {
namespace {

using nlohmann::ordered_json;

// The version of the compatibility file's layout that this reader knows.
constexpr int64_t kCFConfigVersion = 3;

ordered_json defaultPluginRepos() {
  ordered_json repo = ordered_json::object();
  repo["Name"] = kDefaultPluginRepoName;
  repo["URL"] = kDefaultPluginRepoURL;
  ordered_json repos = ordered_json::array();
  repos.push_back(std::move(repo));
  return repos;
}

// The records are built member by member rather than parsed from JSON text,
// and appended without the map's duplicate check (the names are distinct):
// the host record is built at every start-up. Unsigned zeros are what the
// parser makes of "0".
class RecordBuilder {
 public:
  RecordBuilder() = default;
  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;
  RecordBuilder& add(const char* name, ordered_json value) {
    members_.emplace_back(name, std::move(value));
    return *this;
  }
  ordered_json done() { return std::move(record_); }

 private:
  ordered_json record_ = ordered_json::object();
  ordered_json::object_t& members_ =
      record_.get_ref<ordered_json::object_t&>();
};

ordered_json pluginRepos(bool new_file) {
  return new_file ? defaultPluginRepos() : ordered_json::array();
}

// The host record with empty values, members in record order.
ordered_json hostRecord(bool new_file) {
  return RecordBuilder()
      .add("ConsoleEndpoint", "")
      .add("Region", "")
      .add("RegionID", "")
      .add("RegionType", "")
      .add("IAMID", "")
      .add("IAMToken", "")
      .add("IAMRefreshToken", "")
      .add("Account", RecordBuilder()
                          .add("GUID", "")
                          .add("Name", "")
                          .add("Owner", "")
                          .done())
      .add("ResourceGroup", RecordBuilder()
                                .add("GUID", "")
                                .add("Name", "")
                                .add("State", "")
                                .add("Default", false)
                                .add("QuotaID", "")
                                .done())
      .add("PluginRepos", pluginRepos(new_file))
      .add("Locale", "")
      .add("Trace", "")
      .add("ColorEnabled", "")
      .add("HTTPTimeout", uint64_t{0})
      .add("CLIInfoEndpoint", "")
      .add("CheckCLIVersionDisabled", false)
      .add("UsageStatsDisabled", false)
      .done();
}

// The compatibility record: always the "cf" OAuth client with an empty
// secret until the file says otherwise.
ordered_json cfRecord(bool new_file) {
  return RecordBuilder()
      .add("ConfigVersion", uint64_t{3})
      .add("Target", "")
      .add("APIVersion", "")
      .add("AuthorizationEndpoint", "")
      .add("DopplerEndPoint", "")
      .add("UaaEndpoint", "")
      .add("RoutingAPIEndpoint", "")
      .add("AccessToken", "")
      .add("SSHOAuthClient", "")
      .add("UAAOAuthClient", "cf")
      .add("UAAOAuthClientSecret", "")
      .add("UAAGrantType", "")
      .add("RefreshToken", "")
      .add("OrganizationFields",
           RecordBuilder().add("GUID", "").add("Name", "").done())
      .add("SpaceFields", RecordBuilder()
                              .add("GUID", "")
                              .add("Name", "")
                              .add("AllowSSH", false)
                              .done())
      .add("SSLDisabled", false)
      .add("AsyncTimeout", uint64_t{0})
      .add("Trace", "")
      .add("ColorEnabled", "")
      .add("Locale", "")
      .add("PluginRepos", pluginRepos(new_file))
      .add("MinCLIVersion", "")
      .add("MinRecommendedCLIVersion", "")
      .done();
}

bool isInt64(const ordered_json& v) {
  if (v.is_number_unsigned()) {
    return v.get<uint64_t>() <=
           static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  return v.is_number_integer();
}

// A value from the file fits a member when it has the member's JSON type.
bool fits(const ordered_json& member, const ordered_json& value) {
  if (member.is_number_integer()) return isInt64(value);
  return member.type() == value.type();
}

const char* typeName(const ordered_json& v) {
  if (v.is_number_integer()) return "integer";
  return v.type_name();
}

// One file's record. Members the record does not know are kept and written
// back after the known ones, so that a rewrite never drops the host's data.
class RecordData : public DataInterface {
 public:
  RecordData(ordered_json initial, bool versioned)
      : values_(std::move(initial)), versioned_(versioned) {}

  Result<std::string> Marshal() const override {
    return MarshalIndent(values_);
  }

  Error Unmarshal(std::string_view bytes) override {
    // Checked first: a file nested too deep would overflow the stack of
    // the copies below, so it counts as damaged.
    std::optional<std::string> text = util::CleanJSONText(bytes);
    ordered_json parsed =
        text ? ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false)
             : ordered_json(ordered_json::value_t::discarded);
    if (parsed.is_discarded()) {
      return Error::Failed("the file is not valid JSON");
    }
    if (!parsed.is_object()) {
      return Error::Failed("the file does not hold a JSON object");
    }
    if (versioned_) {
      // Another layout is read as an empty file and replaced on the next
      // write.
      auto version = parsed.find("ConfigVersion");
      if (version == parsed.end() || !isInt64(*version) ||
          version->get<int64_t>() != kCFConfigVersion) {
        return Error();
      }
    }
    // Like the host, take every member that fits and report the first that
    // does not; the load then rewrites the file with what was taken.
    Error first;
    for (auto& [name, value] : parsed.items()) {
      if (value.is_null()) continue;
      auto member = values_.find(name);
      if (member != values_.end() && !fits(*member, value)) {
        if (!first) {
          first = Error::Failed(
              util::Format("member %q must be of type %s, not %s", name,
                           typeName(*member), value.type_name()));
        }
        continue;
      }
      values_[name] = std::move(value);
    }
    return first;
  }

  ordered_json& values() { return values_; }

 private:
  ordered_json values_;
  bool versioned_;
};

// One host file with its load-once guard and readers-writer lock.
class ConfigFile {
 public:
  enum class Layout { kHost, kCF };

  ConfigFile(std::string path, Layout layout, ErrorHandler handler)
      : persistor_(std::move(path)),
        layout_(layout),
        new_file_(!persistor_.Exists()),
        data_(ordered_json(), layout == Layout::kCF),
        handler_(std::move(handler)) {}

  std::string String(const char* name) {
    const ordered_json v = get(name);
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  bool Bool(const char* name) {
    const ordered_json v = get(name);
    return v.is_boolean() && v.get<bool>();
  }
  int64_t Int(const char* name) {
    const ordered_json v = get(name);
    return isInt64(v) ? v.get<int64_t>() : 0;
  }

  void Set(const char* name, ordered_json value) {
    ensureLoaded();
    std::unique_lock lock(mu_);
    data_.values()[name] = std::move(value);
    if (Error err = persistor_.Save(data_)) report(err);
  }

 private:
  void ensureLoaded() {
    load_once_.Run([this] {
      std::unique_lock lock(mu_);
      // Built here, not at construction: most runs never read the
      // compatibility file.
      data_.values() = layout_ == Layout::kHost ? hostRecord(new_file_)
                                                : cfRecord(new_file_);
      if (Error err = persistor_.Load(data_)) report(err);
    });
  }

  void report(const Error& err) {
    if (handler_) handler_(err);
  }

  // The member's value; null when the file lacks it.
  ordered_json get(const char* name) {
    ensureLoaded();
    std::shared_lock lock(mu_);
    const ordered_json& values = data_.values();
    auto it = values.find(name);
    return it == values.end() ? ordered_json() : *it;
  }

  DiskPersistor persistor_;
  Layout layout_;
  bool new_file_;  // whether the file was missing when this was made
  RecordData data_;
  ErrorHandler handler_;
  LoadOnce load_once_;
  std::shared_mutex mu_;
};

class CoreConfig : public ReadWriter {
 public:
  CoreConfig(const std::string& host_path, const std::string& cf_path,
             const ErrorHandler& handler)
      : host_(host_path, ConfigFile::Layout::kHost, handler),
        cf_(cf_path, ConfigFile::Layout::kCF, handler) {}

  std::string Locale() override { return host_.String("Locale"); }
  std::string Trace() override { return host_.String("Trace"); }
  std::string ColorEnabled() override { return host_.String("ColorEnabled"); }
  int64_t HTTPTimeout() override { return host_.Int("HTTPTimeout"); }
  bool CheckCLIVersionDisabled() override {
    return host_.Bool("CheckCLIVersionDisabled");
  }
  bool IsSSLDisabled() override { return cf_.Bool("SSLDisabled"); }

  void SetLocale(const std::string& locale) override {
    host_.Set("Locale", locale);
  }
  void SetTrace(const std::string& trace) override {
    host_.Set("Trace", trace);
  }
  void SetColorEnabled(const std::string& enabled) override {
    host_.Set("ColorEnabled", enabled);
  }
  void SetHTTPTimeout(int64_t timeout) override {
    host_.Set("HTTPTimeout", timeout);
  }
  void SetCheckCLIVersionDisabled(bool disabled) override {
    host_.Set("CheckCLIVersionDisabled", disabled);
  }
  void SetSSLDisabled(bool disabled) override {
    cf_.Set("SSLDisabled", disabled);
  }

 private:
  ConfigFile host_;
  ConfigFile cf_;
};

}  // namespace

std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& host_path,
                                                  const std::string& cf_path,
                                                  ErrorHandler handler) {
  return std::make_unique<CoreConfig>(host_path, cf_path, handler);
}

std::unique_ptr<ReadWriter> NewCoreConfig(const Environment& env,
                                          ErrorHandler handler) {
  return NewCoreConfigFromPath(ConfigFilePath(env), CFConfigFilePath(env),
                               std::move(handler));
}

}  // namespace mc::frame::core_config
