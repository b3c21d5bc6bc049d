/*
 * Runs the kernels command with real argument lists and checks its exit code and output.
 * KernelsCmdTest gets its answers from a local FakeServer that a test fills before the run, so it
 * can compare the whole output, trailing spaces included. RealJupyterTest sends the same words to
 * a live server and is skipped unless MC_JKG_PORT is set; where the text depends on that server it
 * looks for fragments or patterns. In both fixtures, SetUp stores the endpoint and Run adds the
 * credentials in front of the words.
 */
#include "commands/kernels/kernels_cmd.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>

#include "testing/fake_server.h"
#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ProcessResult;

constexpr char kKernels[] = "/gateway/default/jkg/api/kernels";
constexpr char kId[] = "60313c3d-224a-4f0b-9278-7e19aee2730d";

class KernelsCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored port is the one the fake server listens on, so the command reaches it without any
    // option for the address.
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   std::to_string(server_.port()) + "}");
    // These have to match the user and password that Run passes, or the requests would be refused.
    server_.RequireBasicAuth("alice", "pw");
  }
  // The credentials come before the sub-command's words. SSL_CERT_FILE names the test CA, so that
  // the https connection to the fake server can be verified.
  ProcessResult Run(std::vector<std::string> words,
                    const std::string& input = "") {
    std::vector<std::string> args = {"kernels", "--user", "alice",
                                     "--password", "pw"};
    args.insert(args.end(), words.begin(), words.end());
    return home_.Run(args, input,
                     {{"SSL_CERT_FILE", testing::SharedTestCA().ca_file()}});
  }
  // Built from the declaration itself, so a change to the help text needs no change in the
  // expected outputs. The added line break is the one that ends the printed usage.
  std::string Usage() const {
    return DeclaredCommand(KernelsCommand()).fullUsage() + "\n";
  }

  FakeServer server_;
  testing::PluginHome home_;
};

// "b-2" is sent before "a-1", and python3 before pyspark3, so output sorted by either column would
// fail.
TEST_F(KernelsCmdTest, ListShowsTheKernelsInTheGatewaysOrder) {
  server_.On("GET", kKernels,
             Answer::JSON(200, R"([{"id": "b-2", "name": "python3"},
                                   {"id": "a-1", "name": "pyspark3"}])"));
  ProcessResult r = Run({"ls"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fetching kernel information...\n"
            "OK\n"
            "\n"
            "Found 2 kernels\n"
            "Kernel Spec Name   Kernel ID   \n"
            "python3            b-2   \n"
            "pyspark3           a-1   \n"
            "\n"
            "OK\n");
}

// The gateway's names are shown with their control characters as escapes:
// a cell cannot drive the terminal, nor start a row of its own.
TEST_F(KernelsCmdTest, TheGatewaysControlCharactersAreShownAsEscapes) {
  server_.On("GET", kKernels,
             Answer::JSON(200, R"([{"id": "b-2\u001b]0;t\u0007",
                                   "name": "py\u001b[2J\nforged   row"}])"));
  ProcessResult list = Run({"ls"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // Column widths count the escaped text: the name takes 25 characters, so the heading of 16 is
  // padded with 12 spaces, three of them the gap between columns. The line break in the name shows
  // as \x0a, and the table keeps a single row.
  EXPECT_EQ(list.out,
            "Fetching kernel information...\n"
            "OK\n"
            "\n"
            "Found 1 kernels\n"
            "Kernel Spec Name            Kernel ID   \n"
            "py\\x1b[2J\\x0aforged   row   b-2\\x1b]0;t\\x07   \n"
            "\n"
            "OK\n");

  server_.On("GET", "/gateway/default/jkg/api/kernelspecs", Answer::JSON(200, R"({
    "kernelspecs": {"r\u009b": {"spec": {"argv": ["a\rb", "c"],
        "env": {"K\u001b": "v\tw"}, "display_name": "R\u0008", "language": "r"}}}})"));
  ProcessResult specs = Run({"specs"});
  EXPECT_EQ(specs.exit_code, 0) << specs.err;
  EXPECT_EQ(specs.out,
            "Fetching kernel information...\n"
            "OK\n"
            "\n"
            "r\\u009b\n"
            "                     \n"
            "  Language:       r   \n"
            "  Display Name:   R\\x08   \n"
            "  Environment:    K\\x1b  v\\x09w   \n"
            "                     \n"
            "  Arguments:      a\\rb   \n"
            "                  c   \n"
            "OK\n");

  // A message of the gateway in a failure.
  server_.On("POST", kKernels,
             Answer::JSON(400, R"({"message": "no \u001b]8;;http://x\u0007link"})"));
  // For status 400 the gateway's own message reaches the output and so needs escaping; for the 500
  // in GatewayFailuresEndTheCommandWithoutOK a fixed hint is expected instead.
  ProcessResult created = Run({"create", "python3"});
  EXPECT_EQ(created.exit_code, 1);
  EXPECT_EQ(created.out,
            "Creating kernel...\nFAILED\n"
            "Server call failed: 'no \\x1b]8;;http://x\\x07link'\n\n");
}

// An empty list is a success: the count is printed, then the final OK, with no headings between
// them.
TEST_F(KernelsCmdTest, AnEmptyListHasNoTable) {
  server_.On("GET", kKernels, Answer::JSON(200, "[]"));
  ProcessResult r = Run({"ls"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Fetching kernel information...\nOK\n\nFound 0 kernels\nOK\n");
}

TEST_F(KernelsCmdTest, SpecsAreSortedWithTheirEnvironmentAndArguments) {
  // The gateway sends python3 before pyspark3 and SPARK_HOME before PYTHONPATH; both pairs are
  // expected in sorted order. The empty argv and env of python3 must leave out their rows, and
  // "default" is not shown at all.
  server_.On("GET", "/gateway/default/jkg/api/kernelspecs", Answer::JSON(200, R"({
    "default": "python3",
    "kernelspecs": {
      "python3": {"name": "python3", "spec": {"argv": [], "env": {},
                  "display_name": "Python 3", "language": "python"}},
      "pyspark3": {"name": "pyspark3", "spec": {
          "argv": ["/usr/bin/python3", "-m", "ipykernel_launcher"],
          "env": {"SPARK_HOME": "/opt/spark", "PYTHONPATH": "/opt/spark/python"},
          "display_name": "PySpark 3", "language": "python"}}}})"));
  ProcessResult r = Run({"specs"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fetching kernel information...\n"
            "OK\n"
            "\n"
            "pyspark3\n"
            "                     \n"
            "  Language:       python   \n"
            "  Display Name:   PySpark 3   \n"
            "  Environment:    PYTHONPATH  /opt/spark/python   \n"
            "                  SPARK_HOME  /opt/spark   \n"
            "                     \n"
            "  Arguments:      /usr/bin/python3   \n"
            "                  -m   \n"
            "                  ipykernel_launcher   \n"
            "\n"
            "python3\n"
            "                     \n"
            "  Language:       python   \n"
            "  Display Name:   Python 3   \n"
            "OK\n");
}

// Takes one kernel through its changes, with an answer registered for each request beforehand. The
// two 204 answers have no body, so the ID in those messages can only be the one typed.
TEST_F(KernelsCmdTest, CreateRestartInterruptAndDelete) {
  const std::string one = std::string(kKernels) + "/" + kId;
  const std::string model =
      std::string(R"({"id": ")") + kId + R"(", "name": "python3"})";
  server_.On("POST", kKernels, Answer::JSON(201, model));
  server_.On("POST", one + "/restart", Answer::JSON(200, model));
  server_.On("POST", one + "/interrupt", Answer::JSON(204, ""));
  server_.On("DELETE", one, Answer::JSON(204, ""));
  const std::string table =
      std::string("Kernel Spec Name   Kernel ID   \n") +
      "python3            " + kId + "   \n";

  ProcessResult created = Run({"create", "python3"});
  EXPECT_EQ(created.exit_code, 0);
  // The sentence for create ends with a line break of its own, which puts a blank line above the
  // table; the one for restart has none, so its table follows directly.
  EXPECT_EQ(created.out, "Creating kernel...\nOK\n\nKernel python3 was created:\n\n" +
                             table + "\nOK\n");
  // The ID goes out empty and the spec name is the argument; the ID in the table above comes from
  // the reply.
  EXPECT_EQ(server_.Requests().back().body, R"({"id":"","name":"python3"})");

  ProcessResult restarted = Run({"restart", kId});
  EXPECT_EQ(restarted.exit_code, 0);
  EXPECT_EQ(restarted.out,
            "Restarting kernel...\nOK\n\nThe following kernel was restarted:\n" +
                table + "\nOK\n");

  ProcessResult interrupted = Run({"interrupt", kId});
  EXPECT_EQ(interrupted.exit_code, 0);
  EXPECT_EQ(interrupted.out, std::string("Interrupting kernel...\nOK\n\nKernel ") +
                                 kId + " was interrupted\n\nOK\n");

  ProcessResult deleted = Run({"delete", kId});
  EXPECT_EQ(deleted.exit_code, 0);
  EXPECT_EQ(deleted.out, std::string("Deleting kernel...\nOK\n\nKernel ") + kId +
                             " was deleted\n\nOK\n");

  // Registering the same method and path again takes the place of the earlier 204, so the second
  // delete meets a missing kernel.
  server_.On("DELETE", one,
             Answer::JSON(404, R"({"reason": "Not Found", "message": "Kernel does not exist"})"));
  ProcessResult again = Run({"delete", kId});
  EXPECT_EQ(again.exit_code, 1);
  // The message is the command's own wording with the typed ID, not the "message" text from the
  // body.
  EXPECT_EQ(again.out, std::string("Deleting kernel...\nFAILED\nServer call "
                                   "failed. Kernel ") +
                           kId + " does not exist.\n\n");
}

TEST_F(KernelsCmdTest, GatewayFailuresEndTheCommandWithoutOK) {
  // A null "reason" must not upset the reading of the body. The gateway's "Unhandled error" is not
  // passed on; the user gets a hint about the spec name.
  server_.On("POST", kKernels,
             Answer::JSON(500, R"({"message": "Unhandled error", "reason": null})"));
  ProcessResult r = Run({"create", "nosuch"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Creating kernel...\nFAILED\nServer call failed. Please check the "
            "kernel specification name.\n\n");

  server_.On("GET", std::string(kKernels) + "/gone", Answer::JSON(404, "{}"));
  ProcessResult missing = Run({"get", "gone"});
  EXPECT_EQ(missing.exit_code, 1);
  // FAILED follows the progress line directly: the OK is printed only after the gateway has
  // answered well.
  EXPECT_EQ(missing.out,
            "Fetching kernel information...\nFAILED\nKernel gone does not exist\n\n");
}

// Without a sub-command the usage comes after the message. With a wrong argument count or an
// unknown word it comes first, above FAILED.
TEST_F(KernelsCmdTest, UsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {{}, "FAILED\nIncorrect Usage. Missing required argument COMMAND.\n\n" +
               Usage()},
      {{"ls", "extra"}, Usage() + "FAILED\nIncorrect Usage.\n\n"},
      {{"specs", "extra"}, Usage() + "FAILED\nIncorrect Usage.\n\n"},
      {{"get"}, Usage() + "FAILED\nIncorrect Usage.\n\n"},
      {{"delete", "a", "b"}, Usage() + "FAILED\nIncorrect Usage.\n\n"},
      {{"create"}, Usage() + "FAILED\nIncorrect Usage.\n\n"},
      {{"start", "x"},
       Usage() + "FAILED\nIncorrect Usage. 'start' is an invalid kernels "
                 "subcommand.\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.want);
  }
  // Holds for the whole table: a wrong command line is turned down before anything is sent to the
  // gateway.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// ---- Against a real Jupyter server behind nginx (scripts/with-jupyter-peers).

class RealJupyterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("MC_JKG_PORT");
    // A skip in SetUp keeps the test body from running too, so the other variables are read only
    // when the port is set. The script has to provide them all together.
    if (!port) GTEST_SKIP() << "runs under scripts/with-jupyter-peers";
    home_.SetStore(R"({"endpoint":"https://127.0.0.1","knoxPort":)" +
                   std::string(port) + "}");
    password_ = std::getenv("MC_JKG_PASSWORD");
    user_ = std::getenv("MC_JKG_USER");
  }
  // An empty password stands for the right one; a test passes another to be refused.
  ProcessResult Run(std::vector<std::string> words,
                    const std::string& password = "") {
    std::vector<std::string> args = {
        "kernels", "--user", user_, "--password",
        password.empty() ? password_ : password};
    args.insert(args.end(), words.begin(), words.end());
    return home_.Run(args, "", {{"SSL_CERT_FILE", std::getenv("MC_JKG_CA_FILE")}});
  }

  testing::PluginHome home_;
  std::string user_, password_;
};

// The steps depend on their order: create supplies the ID that the later ones use, and delete
// comes near the end. Once the ID is known the checks are EXPECT and not ASSERT, so a failed step
// does not stop the test before the kernel is deleted.
TEST_F(RealJupyterTest, AKernelsWholeLife) {
  ProcessResult specs = Run({"specs"});
  ASSERT_EQ(specs.exit_code, 0) << specs.out << specs.err;
  EXPECT_NE(specs.out.find("\npython3\n"), std::string::npos) << specs.out;
  EXPECT_NE(specs.out.find("  Language:       python   \n"), std::string::npos)
      << specs.out;
  EXPECT_NE(specs.out.find("  Arguments:      /usr/bin/python3   \n"),
            std::string::npos)
      << specs.out;

  ProcessResult created = Run({"create", "python3"});
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  std::string id;
  // Takes the 36-character ID from the table row. Without it no later step makes sense, so a
  // failure ends the test here.
  ASSERT_TRUE(RE2::PartialMatch(created.out, R"(\npython3 +([0-9a-f-]{36})   \n)", &id))
      << created.out;

  ProcessResult listed = Run({"ls"});
  EXPECT_EQ(listed.exit_code, 0) << listed.out;
  EXPECT_NE(listed.out.find(id), std::string::npos) << listed.out;

  ProcessResult got = Run({"get", id});
  EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
  // The banner starts right after the blank line. Only its beginning is checked, since the rest
  // varies with the Python version.
  EXPECT_TRUE(got.out.starts_with("Fetching kernel information...\nOK\n\nPython 3."))
      << got.out;
  EXPECT_NE(got.out.find("\nLanguage Name:           python\n"), std::string::npos)
      << got.out;
  EXPECT_TRUE(RE2::PartialMatch(got.out, R"(\nLanguage Version:        3\.\d+\.\d+\n)"))
      << got.out;
  // The longest label is followed by just the two spaces of the gap; the shorter ones are filled
  // up to the same column.
  EXPECT_NE(got.out.find("\nLanguage FileExtension:  .py\n"), std::string::npos);
  EXPECT_NE(got.out.find("\nImplementation:          ipython\n"), std::string::npos);
  EXPECT_TRUE(got.out.ends_with("\n\nOK\n")) << got.out;

  ProcessResult interrupted = Run({"interrupt", id});
  EXPECT_EQ(interrupted.exit_code, 0) << interrupted.out;
  EXPECT_NE(interrupted.out.find("Kernel " + id + " was interrupted"),
            std::string::npos);

  ProcessResult restarted = Run({"restart", id});
  EXPECT_EQ(restarted.exit_code, 0) << restarted.out;
  EXPECT_NE(restarted.out.find("The following kernel was restarted:"),
            std::string::npos);
  EXPECT_NE(restarted.out.find(id), std::string::npos);

  ProcessResult deleted = Run({"delete", id});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.out;

  // Deleting again shows that the first delete took effect, and expects the same wording as the
  // fake server's 404 case.
  ProcessResult again = Run({"delete", id});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "Deleting kernel...\nFAILED\nServer call failed. Kernel " +
                           id + " does not exist.\n\n");

  // A deleted kernel must be reported as missing by get too, in the words expected from the fake
  // server for "gone".
  ProcessResult gone = Run({"get", id});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.out, "Fetching kernel information...\nFAILED\nKernel " + id +
                          " does not exist\n\n");
}

// Compares whole outputs, because these failures have fixed texts that do not depend on the
// server's version.
TEST_F(RealJupyterTest, TheServersRefusals) {
  ProcessResult wrong = Run({"ls"}, "not-the-password");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out,
            "Fetching kernel information...\nFAILED\nServer call failed. "
            "Credentials provided are not correct.\n\n");

  // The existence check's 401 is passed over; the upgrade is refused too.
  ProcessResult wrong_get = Run({"get", "60313c3d-224a-4f0b-9278-7e19aee2730d"},
                                "not-the-password");
  EXPECT_EQ(wrong_get.exit_code, 1);
  // The details come over a web socket, so a wrong password shows up as a failed handshake with
  // its status, not as the credentials message that ls gives.
  EXPECT_EQ(wrong_get.out,
            "Fetching kernel information...\nFAILED\nAn error occurred while "
            "making a web socket connection: websocket: bad handshake (401 "
            "Unauthorized)\n\n");

  // Run without a password argument uses the right one again, so the refusal here is about the
  // spec name alone.
  ProcessResult unknown = Run({"create", "no-such-spec"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out,
            "Creating kernel...\nFAILED\nServer call failed. Please check the "
            "kernel specification name.\n\n");
}

}  // namespace
}  // namespace mc::commands
