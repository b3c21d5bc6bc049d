/*
 * Holds the command registry to exact text: which commands exist and in what order, the usage they
 * print, and the JSON metadata the plugin produces from them. Expected values are written out as
 * literals, so a changed word, space or column width in a command's description fails here. The
 * usage tests look up one command by name and compare its strings; the metadata tests build a
 * plugin around the whole registry and search the resulting JSON. The last test cuts two entries
 * out of that JSON and compares a digest of the rest, which covers the text the other tests only
 * sample.
 */
#include <gtest/gtest.h>

#include "commands/registry.h"
#include "frame/command/basic_command.h"
#include "frame/plugin/plugin.h"
#include "testing/log_fixtures.h"

namespace mc::commands {
namespace {

// Digest of the whole metadata text less two entries, not of the command entries alone. The
// plugin's version numbers and the namespace description are hashed too, so raising the build
// number from 140 also changes it.
constexpr char kTenCommandsSha256[] =
    "2afb0276b338b0e15a0e18cd7a42baacc4592ffb524d50d273ae9fae3c4b129e";

// Gives the tests access to the usage methods, which need the concrete type. An unregistered name
// makes at() throw, and a command of another type makes the reference cast throw std::bad_cast, so
// neither goes on with a bad object.
const frame::BasicCommand& command(const std::string& name) {
  return dynamic_cast<const frame::BasicCommand&>(*Commands().at(name));
}

TEST(CommandsTest, RegistryHoldsTheCommandsUnderTheirNames) {
  std::vector<std::string> names;
  for (const auto& [name, cmd] : Commands()) {
    names.push_back(name);
    // The registry key and the command's own name are stored separately; a mismatch would list a
    // command under one name and look it up under another.
    EXPECT_EQ(cmd->PluginCommand().Name, name);
    EXPECT_EQ(cmd->PluginCommand().Namespace, "mc");
    EXPECT_EQ(cmd->PluginCommand().Alias, "");
    EXPECT_FALSE(cmd->PluginCommand().Flags.empty());
  }
  // The names were collected in iteration order, so this checks the order as well as the set. A
  // new command must be inserted here at its sorted place.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "endpoint", "file-system", "kernels", "spark-job-cancel",
                       "spark-job-status", "spark-job-statuses",
                       "spark-job-wait", "spark-logs", "spark-logs-cat",
                       "spark-submit", "username", "versions"}));
  EXPECT_EQ(command("spark-submit").flags().size(), 19u);
}

TEST(CommandsTest, FullUsageTexts) {
  EXPECT_EQ(
      command("username").fullUsage(),
      "NAME:\n   username - Set the default username for Marlow Compute "
      "commands.\n\nUSAGE:\n   qln mc username\n      Displays current "
      "username configuration\n   qln mc username --unset\n      Removes "
      "username information\n   qln mc username USERNAME\n      Sets the "
      "username to the provided value\n\n   USERNAME is the name of the "
      "user to authenticate with, e.g., clsadmin\n\nOPTIONS:\n   --unset  "
      "Remove username \n");
  // The expected text ends after the usage, with no OPTIONS section, although the usage line
  // itself mentions two options.
  EXPECT_EQ(command("spark-job-status").fullUsage(),
            "NAME:\n   spark-job-status - Retrieve the status of the Spark job "
            "from the Marlow Compute cluster\n\nUSAGE:\n   qln mc "
            "spark-job-status [--user <user>] [--password <password>] JOB-ID "
            "\n   JOB-ID is the identifier for the job. This value is returned "
            "from spark-submit, spark-job-status or spark-job-statuses");
  // An option without a value leaves the value column blank but keeps its width:
  // "--serviceDetails" is followed by seven spaces, one on each side of the five that "value"
  // would fill. Descriptions are padded to the longest one, hence the trailing spaces.
  EXPECT_EQ(command("versions").fullUsage(),
            "NAME:\n   versions - Get the versions of the services running in "
            "Marlow Compute cluster\n\nUSAGE:\n   qln mc versions [--user "
            "<user>] [--password <password>] [--serviceDetails]\n\nOPTIONS:\n"
            "   --user           value A user with authority to get the "
            "version information                 \n"
            "   --password       value The password for the selected user   "
            "                                \n"
            "   --serviceDetails       Provides information about the "
            "services installed within the cluster \n");
  // The same table without its heading. Widths are worked out per command: the names here are
  // padded to "--password", not to the longer option that versions has.
  EXPECT_EQ(command("file-system").optionUsage(),
            "   --user     value A user with authority to access the cluster "
            "\n   --password value A password for the cluster user             "
            "\n");
}

TEST(CommandsTest, SubcommandUsage) {
  std::string fs = command("file-system").briefUsage();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this literal.
  EXPECT_EQ(
      fs.rfind(
          "qln mc file-system [--user <user>] [--password <password>] get SRC "
          "DST\n\tSRC is the HDFS file\n\tDST is the local file\n\n   qln mc",
          0),
      0u);
  EXPECT_NE(fs.find("\n\n   \nSUB-COMMANDS:\n"
                    "  get      SRC DST  download HDFS file             \n"
                    "  ls       [DIR]    list HDFS directory contents   \n"
                    "  mkdir    DIR      make HDFS directory            \n"
                    "  mv       SRC DST  Rename HDFS files              \n"
                    "  put      SRC DST  upload HDFS file               \n"
                    "  rm [-R]  FILE     remove HDFS file or directory  \n"),
            std::string::npos)
      << fs;

  std::string kernels = command("kernels").briefUsage();
  // A sub-command without arguments still gets the space after its name and an indented, empty
  // description line.
  EXPECT_NE(kernels.find("qln mc kernels [--user <user>] [--password "
                         "<password>] ls \n\t\t\n\n   qln mc kernels"),
            std::string::npos);
  EXPECT_NE(kernels.find("create SPEC_NAME\n\t\tSPEC_NAME is the name of a "
                         "kernel specification.\n\t\tUse 'qln mc kernels "
                         "specs' for available kernel specification names."),
            std::string::npos);
  EXPECT_NE(kernels.find("specs \n\t\t\n\n   \nSUB-COMMANDS:\n  create     "
                         "SPEC_NAME  Creates a kernel instance"),
            std::string::npos);
}

TEST(CommandsTest, MetadataJSON) {
  frame::VeldtPlugin plugin(Commands(), nullptr);
  std::string json = frame::MetadataJSON(plugin.GetMetadata());
  // Only the beginning is compared, up to the first command's name; the result is 0 when the JSON
  // starts this way.
  EXPECT_EQ(
      json.rfind(
          "{\"Name\":\"marlow-compute\",\"Version\":{\"Major\":1,\"Minor\":0,"
          "\"Build\":140},\"MinCliVersion\":{\"Major\":0,\"Minor\":0,"
          "\"Build\":0},\"Namespaces\":[{\"Name\":\"mc\",\"Description\":"
          "\"Marlow Compute commands\"}],\"Commands\":[{\"Namespace\":\"mc\","
          "\"Name\":\"endpoint\"",
          0),
      0u);
  EXPECT_NE(json.find("{\"Namespace\":\"mc\",\"Name\":\"username\",\"Alias\":"
                      "\"\",\"Description\":\"Set the default username for "
                      "Marlow Compute commands.\",\"Usage\":\"qln mc "
                      "username\\n      Displays current username "
                      "configuration\\n   qln mc username --unset\\n      "
                      "Removes username information\\n   qln mc username "
                      "USERNAME\\n      Sets the username to the provided "
                      "value\\n\\n   USERNAME is the name of the user to "
                      "authenticate with, e.g., clsadmin\",\"Flags\":[{"
                      "\"Name\":\"unset\",\"Description\":\"Remove "
                      "username\",\"HasValue\":false}]}"),
            std::string::npos);
  // The angle brackets of the usage texts appear in the JSON as six-character escapes; the doubled
  // backslash in the literal stands for one in the output.
  EXPECT_NE(json.find("[--password \\u003cpassword\\u003e]"),
            std::string::npos);
  EXPECT_NE(json.find("\\u003cscheme\\u003e://\\u003chost:port\\u003e/"
                      "\\u003cpath\\u003e"),
            std::string::npos);
  EXPECT_NE(json.find("{\"Name\":\"serviceDetails\",\"Description\":\"Provides "
                      "information about the services installed within the "
                      "cluster\",\"HasValue\":false}"),
            std::string::npos);
  EXPECT_EQ(json.back(), '}');
  EXPECT_EQ(json.find('<'), std::string::npos);

  std::vector<std::string> order;
  // Collects the command names in output order. The pattern needs a namespace directly before the
  // name, so the names of flags and the entry in the Namespaces list do not match.
  for (size_t at = json.find("\"Namespace\":\"mc\",\"Name\":\"");
       at != std::string::npos;
       at = json.find("\"Namespace\":\"mc\",\"Name\":\"", at + 1)) {
    // The search pattern is 25 characters long, so this is the first character of the name, which
    // runs to the next quote.
    size_t start = at + 25;
    order.push_back(json.substr(start, json.find('"', start) - start));
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "endpoint", "file-system", "kernels", "spark-job-cancel",
                       "spark-job-status", "spark-job-statuses",
                       "spark-job-wait", "spark-logs", "spark-logs-cat",
                       "spark-submit", "username", "versions"}));
}

// The eleventh command takes its place by name; the metadata of the ten
// others stays exactly what it was before it came.
TEST(CommandsTest, TheWaitCommandLeavesTheTenAsTheyWere) {
  frame::VeldtPlugin plugin(Commands(), nullptr);
  std::string json = frame::MetadataJSON(plugin.GetMetadata());
  // The literal includes the comma after the entry, so erasing it leaves the neighbouring entries
  // correctly separated.
  const std::string wait =
      "{\"Namespace\":\"mc\",\"Name\":\"spark-job-wait\",\"Alias\":\"\","
      "\"Description\":\"Wait for a Spark job on the Marlow Compute cluster "
      "to finish\",\"Usage\":\"qln mc spark-job-wait [--user "
      "\\u003cuser\\u003e] [--password \\u003cpassword\\u003e] [--timeout "
      "\\u003cduration\\u003e] [--logLines \\u003cn\\u003e] JOB-ID\\n   JOB-ID "
      "is the identifier for the job. This value is returned from "
      "spark-submit, spark-job-status or spark-job-statuses\",\"Flags\":["
      "{\"Name\":\"user\",\"Description\":\"A user with authority to access "
      "the cluster\",\"HasValue\":true},{\"Name\":\"password\","
      "\"Description\":\"A password for the cluster user\",\"HasValue\":true},"
      "{\"Name\":\"timeout\",\"Description\":\"Stop waiting after this "
      "long, e.g. 90s, 30m or 2h (the job keeps running). No limit unless "
      "given\",\"HasValue\":true},{\"Name\":\"logLines\",\"Description\":"
      "\"Number of lines of the Spark driver's stderr to show when the job "
      "did not succeed; 0 shows none. Default 50\",\"HasValue\":true}]},";
  size_t at = json.find(wait);
  ASSERT_NE(at, std::string::npos) << json;
  // 37 characters reach through the closing quote of the name. Without that quote, spark-logs-cat
  // would match as well.
  EXPECT_EQ(json.substr(at + wait.size(), 37),
            "{\"Namespace\":\"mc\",\"Name\":\"spark-logs\"");
  std::string ten = json;
  ten.erase(at, wait.size());
  // spark-logs-cat came later still, and takes its place by name too.
  const std::string cat = "{\"Namespace\":\"mc\",\"Name\":\"spark-logs-cat\"";
  // Searched in the shortened copy, because offsets into the full text no longer fit once the
  // earlier entry is erased.
  const size_t cat_at = ten.find(cat);
  ASSERT_NE(cat_at, std::string::npos);
  // The cut runs to the start of the next entry and so takes the separating comma along. Unlike
  // the wait entry, this one is removed whatever its description and flags say.
  const size_t cat_end = ten.find("{\"Namespace\":\"mc\",", cat_at + 1);
  // The 26 characters before the name, the 12 of spark-submit and the closing quote make 39. This
  // confirms that just one entry is about to be cut.
  EXPECT_EQ(ten.substr(cat_end, 39),
            "{\"Namespace\":\"mc\",\"Name\":\"spark-submit\"");
  ten.erase(cat_at, cat_end - cat_at);
  // The handshake of the ten commands, byte for byte, as it was before the
  // eleventh came (its SHA-256).
  EXPECT_EQ(mc::testing::Sha256Hex(ten), kTenCommandsSha256) << ten;
}

}  // namespace
}  // namespace mc::commands
