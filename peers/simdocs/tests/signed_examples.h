// Signed documents as literal bytes, their signature values worked out by hand (MD5 of the
// names and texts in document order, mapped through the default alphabets). Both the suite's
// readers and the simulators' documents are held to them.
#pragma once

namespace signedexamples {

// An item list: fed are "tsl-items" "version" "1.0" "item" "class" "srv" "fsname" "r1.xml"
// "name" "text" "lang" "de" "Router München" "text" "lang" "en" "Munich" "production".
inline constexpr const char* kItemsDigest = "260hvt01nrn07p18910p7pv2v29w395h";
inline constexpr const char* kItems = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<!DOCTYPE tsl-items SYSTEM \"tsl-items.dtd\">\n"
                                      "<!--\n\tDO NOT EDIT, THIS IS A GENERATED FILE\n-->\n"
                                      "<tsl-items version=\"1.0\">\n"
                                      "  <!-- -->\n"
                                      "  <item class=\"srv\" fsname=\"r1.xml\">\n"
                                      "    <name>\n"
                                      "      <text lang=\"de\">Router M\xc3\xbcnchen</text>\n"
                                      "      <text lang=\"en\">Munich</text>\n"
                                      "    </name>\n"
                                      "    <production/>\n"
                                      "  </item>\n"
                                      "  <!-- -->\n"
                                      "  <signature>260hvt01nrn07p18910p7pv2v29w395h</signature>\n"
                                      "  <!-- -->\n"
                                      "</tsl-items>\n";

// The same list stored as ISO-8859-1: the digest is over the parsed texts, so it is the same.
inline constexpr const char* kItemsLatin1 =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<tsl-items version=\"1.0\"><item class=\"srv\" fsname=\"r1.xml\"><name>"
    "<text lang=\"de\">Router M\xfcnchen</text><text lang=\"en\">Munich</text></name><production/></item>"
    "<signature>260hvt01nrn07p18910p7pv2v29w395h</signature></tsl-items>\n";

// An object document: fed are "tsl-inst" "class" "router" "version" "2" "name" "r1.xml" "uid"
// "17" "properties" "name" "Router" "string" "link" "RIPAdr" "127.0.0.1" "number" "link"
// "RCPort" "5001".
inline constexpr const char* kObjectDigest = "n2227t1ym2qzmh8zq5v024kh2hc68y1t";
inline constexpr const char* kObject = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                       "<!DOCTYPE tsl-inst SYSTEM \"../tsl-inst.dtd\">\n"
                                       "<!--\n\tDO NOT EDIT, THIS IS A GENERATED FILE\n-->\n"
                                       "<tsl-inst class=\"router\" version=\"2\" name=\"r1.xml\" uid=\"17\">\n"
                                       "  <!-- -->\n"
                                       "  <!-- -->\n"
                                       "  <properties name=\"Router\">\n"
                                       "    <string link=\"RIPAdr\">127.0.0.1</string>\n"
                                       "    <number link=\"RCPort\">5001</number>\n"
                                       "  </properties>\n"
                                       "  <!-- -->\n"
                                       "  <signature>n2227t1ym2qzmh8zq5v024kh2hc68y1t</signature>\n"
                                       "  <!-- -->\n"
                                       "</tsl-inst>\n";

} // namespace signedexamples
