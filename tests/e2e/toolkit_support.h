/*
 * Gives the toolkit tests one way to start the demo: the sandbox's environment comes first and the
 * extra variables follow it.
 */
#pragma once
#include <gtest/gtest.h>

#include "tests/harness/terminal_session.h"

// Starts the toolkit demo in one of its modes in an 80 x 25 terminal.
inline void startDemo(harness::TerminalSession& session, harness::Sandbox& sandbox,
                      std::vector<std::string> arguments, int columns = 80, int rows = 25,
                      harness::Environment extra = {}) {
    harness::SessionOptions options;
    options.program = harness::programPath("toolkit_demo");
    options.arguments = std::move(arguments);
    options.environment = sandbox.environment();
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    options.columns = columns;
    options.rows = rows;
    // A failed ASSERT_TRUE returns from this helper alone, so the calling test carries on to its
    // own first wait.
    ASSERT_TRUE(session.start(options));
}
