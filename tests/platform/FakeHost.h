// A host bridge for tests: records every call as "method(args as JSON)" and answers what the test
// set for the method; a method without an answer is one the host does not have. The shared test
// host (tests/support/TestHost.h) with no rules, installed while it lives.
#pragma once

#include "tests/support/TestHost.h"

class FakeHost : public TestHost {
public:
    FakeHost() : TestHost(true) {}
};
