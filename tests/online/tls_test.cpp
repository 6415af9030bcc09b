// kelp-fetch over TLS: STARTTLS and NNTPS against INN with a certificate of a test CA.
#include <gtest/gtest.h>

#include "tests/online/fetch_home.h"
#include "tests/online/inn_server.h"

using namespace onlinetest;

namespace {

// Fetches one article over TLS and checks that a trusted, rightly named certificate lets it
// through and that any other case tried here stops the run with nothing stored. SetUp feeds the
// article to the server first, so there is something to fetch when a run stores nothing. Each case
// gets its own FetchHome, and fetch() writes its settings before it starts the run.
class TlsFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        std::string error;
        ASSERT_TRUE(server.feed({numberedArticle("test.one", "tls", 1)}, error)) << error;
    }
    RunResult fetch(FetchHome& user, const std::string& host, uint16_t port, const char* tls,
                    bool withCa) {
        std::vector<std::string> config = {"nntp-server " + host + ":" + std::to_string(port),
                                           std::string("nntp-tls ") + tls};
        // Without this line the system's store decides, and it does not know the test CA.
        if (withCa) config.push_back("nntp-ca-file " + server.certificates().caFile);
        user.configure(config);
        return user.fetch();
    }
    InnServer server{{"test.one"}, true};
};

TEST_F(TlsFetch, StartTlsAndNntpsBothVerifyTheServer) {
    struct Case {
        const char* tls;
        bool nntps;
    } cases[] = {{"starttls", false}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tls);
        FetchHome user;
        user.subscribe({"test.one"});
        // STARTTLS begins on the plain port and NNTPS needs the TLS port, so the port has to
        // follow the mode.
        RunResult run =
            fetch(user, "localhost", c.nntps ? server.tlsPort() : server.port(), c.tls, true);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "fetched 1 article in 1 group, 3 new groups\n");
        EXPECT_EQ(user.messageIds("test.one").size(), 1u);
    }
}

TEST_F(TlsFetch, UntrustedOrMisnamedCertificatesStopTheRun) {
    struct Case {
        const char* what;
        std::string host;
        bool nntps, withCa;
        std::string start; // the one line of the error output begins so
    } cases[] = {
        {"STARTTLS, system store", "localhost", false, false,
         "kelp-fetch: the certificate of localhost cannot be trusted: "},
        {"NNTPS, system store", "localhost", true, false,
         "kelp-fetch: the certificate of localhost cannot be trusted: "},
        {"NNTPS, other name", "127.0.0.1", true, true,
         "kelp-fetch: the certificate of 127.0.0.1 cannot be trusted: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FetchHome user;
        user.subscribe({"test.one"});
        RunResult run = fetch(user, c.host, c.nntps ? server.tlsPort() : server.port(),
                              c.nntps ? "yes" : "starttls", c.withCa);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        // The text after the prefix is the detailed reason and is left open.
        EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
        EXPECT_TRUE(user.messageIds("test.one").empty());
    }
}

} // namespace
