// Test helpers for the document classes.
#pragma once
#include "tslCommon/XmlBase.h"
#include "tslCommon/XmlSignature.h"

#include <gtest/gtest.h>

#include <string>

namespace xmltest {

// Signs a document text: its "<signature/>" is replaced by the signature element with the
// digest of the document's root.
inline std::string Sign(const std::string& text)
{
    CtslXmlExtensions xml("");
    CXmlSignature sig;
    const std::string digest = sig.Compute(xml.ParseXmlMemory(text, "doc.xml"));
    std::string out = text;
    const size_t at = out.find("<signature/>");
    if (at != std::string::npos)
        out.replace(at, 12, "<signature>" + digest + "</signature>");
    return out;
}

// Runs f and returns the error it throws (fails the test when it throws none).
template <class F>
CTSLError Thrown(F&& f)
{
    try {
        f();
    } catch (const CTSLError& e) {
        return e;
    }
    ADD_FAILURE() << "no CTSLError thrown";
    return CTSLError(-999);
}

} // namespace xmltest
