/*
 * Keeps a device's jobs in a treap whose in-order position is each job's place, so places come
 * from subtree sizes and are never stored. Split and Merge make every structural change and call
 * Pull on each node they touch, which keeps the aggregates and the children's up links current.
 * nodes_ lets IndexOf, Take and StateChanged start at the job's node and climb. The root's up link
 * is cleared by hand after each rebuild, because Pull only sets it for children.
 */
#include "tslRouterClient/JobQueue.h"

#include "tslRouterClient/RouterModel.h"

namespace router {

// A treap keyed by place: every node carries the size of its subtree, how many held jobs it
// holds and the latest time text in it, so a search descends into one side only.
struct CJobQueue::Node {
    std::unique_ptr<CtslJob> job;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* up = nullptr;
    std::uint32_t priority = 0;
    std::size_t size = 1;
    std::size_t held = 0;
    bool selfHeld = false;
    const std::string* latest = nullptr;
};

CJobQueue::~CJobQueue()
{
    Free(root_);
}

// Loops down the right spine and recurses only on left children, so a long right-leaning chain
// does not deepen the call stack.
void CJobQueue::Free(Node* n)
{
    while (n) {
        Free(n->left);
        Node* next = n->right;
        delete n;
        n = next;
    }
}

std::size_t CJobQueue::SizeOf(const Node* n)
{
    return n ? n->size : 0;
}

// Rebuilds size, held count and latest time from the node's own job and its children's aggregates,
// which must already be correct, so pulls must go bottom-up.
void CJobQueue::Pull(Node* n)
{
    n->size = 1;
    n->held = n->selfHeld ? 1 : 0;
    n->latest = &n->job->time;
    for (Node* c : {n->left, n->right}) {
        if (!c)
            continue;
        c->up = n;
        n->size += c->size;
        n->held += c->held;
        if (*c->latest > *n->latest)
            n->latest = c->latest;
    }
}

// Puts the first count places of t into left and the rest into right. For example, count 3 with a
// left subtree of 2 keeps t and its left subtree on the left side and splits t's right subtree
// with count 0.
void CJobQueue::Split(Node* t, std::size_t count, Node*& left, Node*& right)
{
    if (!t) {
        left = right = nullptr;
        return;
    }
    if (SizeOf(t->left) < count) {
        Split(t->right, count - SizeOf(t->left) - 1, t->right, right);
        left = t;
    } else {
        Split(t->left, count, left, t->left);
        right = t;
    }
    Pull(t);
}

CJobQueue::Node* CJobQueue::Merge(Node* a, Node* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    // Every place in a comes before every place in b; the higher priority becomes the root, and b
    // wins a tie.
    if (a->priority > b->priority) {
        a->right = Merge(a->right, b);
        Pull(a);
        return a;
    }
    b->left = Merge(a, b->left);
    Pull(b);
    return b;
}

CtslJob* CJobQueue::At(std::size_t index) const
{
    const Node* n = root_;
    while (n) {
        const std::size_t l = SizeOf(n->left);
        if (index < l)
            n = n->left;
        else if (index == l)
            return n->job.get();
        else {
            index -= l + 1;
            n = n->right;
        }
    }
    return nullptr;
}

long CJobQueue::IndexOf(const CtslJob* job) const
{
    const auto it = nodes_.find(job);
    if (it == nodes_.end())
        return -1;
    const Node* n = it->second;
    // Climbing, adds the parent's left size plus one whenever the node is a right child. For
    // example, left size 2 under a parent with left size 3 gives 2 + 3 + 1 = 6.
    std::size_t index = SizeOf(n->left);
    for (; n->up; n = n->up)
        if (n == n->up->right)
            index += SizeOf(n->up->left) + 1;
    return long(index);
}

void CJobQueue::Insert(std::size_t index, std::unique_ptr<CtslJob> job)
{
    auto* node = new Node;
    node->selfHeld = job->IsHeld();
    node->job = std::move(job);
    // xorshift: a fixed sequence keeps runs repeatable.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    node->priority = seed_;
    Pull(node);
    nodes_.emplace(node->job.get(), node);
    Node *a, *b;
    // An index at or past the size puts the whole tree into a, so the job goes last.
    Split(root_, index, a, b);
    root_ = Merge(Merge(a, node), b);
    root_->up = nullptr;
}

std::unique_ptr<CtslJob> CJobQueue::Take(const CtslJob* job)
{
    const long index = IndexOf(job);
    if (index < 0)
        return nullptr;
    Node *a, *rest, *one, *c;
    Split(root_, std::size_t(index), a, rest);
    // Cuts off exactly the job's own node, which is freed once its job is moved out.
    Split(rest, 1, one, c);
    root_ = Merge(a, c);
    if (root_)
        root_->up = nullptr;
    nodes_.erase(job);
    std::unique_ptr<CtslJob> out = std::move(one->job);
    delete one;
    return out;
}

void CJobQueue::StateChanged(const CtslJob* job)
{
    const auto it = nodes_.find(job);
    if (it == nodes_.end())
        return;
    Node* n = it->second;
    n->selfHeld = job->IsHeld();
    // Every ancestor's held count and latest time may depend on this node, so the whole chain up
    // to the root is pulled again.
    for (; n; n = n->up)
        Pull(n);
}

long CJobQueue::FirstHeld() const
{
    const Node* n = root_;
    if (!n || n->held == 0)
        return -1;
    std::size_t base = 0;
    for (;;) {
        // A left subtree with held jobs holds the first one. Otherwise it is this node or, by the
        // held counts, somewhere in the right subtree.
        if (n->left && n->left->held) {
            n = n->left;
            continue;
        }
        if (n->selfHeld)
            return long(base + SizeOf(n->left));
        base += SizeOf(n->left) + 1;
        n = n->right;
    }
}

long CJobQueue::FirstLater(const Node* n, std::size_t base, std::size_t from, const std::string& time)
{
    // Prunes subtrees whose latest time is not later than time, or whose places all lie before
    // from; for example, from 4 skips a subtree at base 0 of size 4.
    if (!n || !(*n->latest > time) || base + n->size <= from)
        return -1;
    if (const long l = FirstLater(n->left, base, from, time); l >= 0)
        return l;
    const std::size_t here = base + SizeOf(n->left);
    if (here >= from && n->job->time > time)
        return long(here);
    return FirstLater(n->right, here + 1, from, time);
}

long CJobQueue::FirstLater(std::size_t from, const std::string& time) const
{
    return FirstLater(root_, 0, from, time);
}

} // namespace router
