// A small object tree for translation tests, built by hand.
#pragma once
#include "tslTools/tslAuditWizzard/core/ObjectTree.h"

namespace audit::testtree {

inline TreeNode Node(char type, const char* name, const char* display, std::vector<TreeNode> children = {})
{
    TreeNode n;
    n.type = type;
    n.name = name;
    n.displayName = display;
    n.children = std::move(children);
    return n;
}

inline TreeLevel Sample()
{
    return {
        Node('C', "ROT", "Router",
             {Node('C', "A", "Abteilung A", {Node('O', "p1", "Drucker eins")}), Node('O', "r1", "Hauptrouter")}),
        Node('C', "USR", "Benutzer", {Node('O', "admin", "Administrator"), Node('O', "gl", "Gr\xFC\xDF \xB9")}),
        Node('C', "SVC", "Dienste", {Node('O', "s1", "Sicherung")}),
        Node('O', "PRX", "Proxies"),
        Node('S', "SRV", "Server"),
    };
}

} // namespace audit::testtree
