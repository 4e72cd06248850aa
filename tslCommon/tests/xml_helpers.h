// Test helpers for the document classes.
#pragma once
#include "peers/simdocs/SimDocs.h"
#include "tslCommon/TSLError.h"

#include <gtest/gtest.h>

#include <string>

namespace xmltest {

// Signs a document text as the central server does (apart from the checker under test): its
// "<signature/>" is replaced by the signature element with the digest of the document's root.
inline std::string Sign(const std::string& text, const simdocs::Alphabets& alphabets = {})
{
    return simdocs::Sign(text, alphabets);
}

// Runs f and returns the error it throws (fails the test when it throws none).
template <class F>
ZEL::CTSLError Thrown(F&& f)
{
    try {
        f();
    } catch (const ZEL::CTSLError& e) {
        return e;
    }
    ADD_FAILURE() << "no CTSLError thrown";
    return ZEL::CTSLError(-999);
}

} // namespace xmltest
