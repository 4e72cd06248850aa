// A device's jobs in queue order, kept as a balanced tree over their places: the job at a
// place, a job's place, an insert or removal anywhere and the two searches that place a new
// job each take a number of steps that grows with the logarithm of the queue's length, so a
// router that adds a hundred thousand jobs to one queue is served as fast as one with ten.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace router {

class CtslJob;

class CJobQueue {
public:
    CJobQueue() = default;
    ~CJobQueue();
    CJobQueue(const CJobQueue&) = delete;
    CJobQueue& operator=(const CJobQueue&) = delete;

    std::size_t Size() const { return nodes_.size(); }
    CtslJob* At(std::size_t index) const;
    // The job's place, or -1 when it is not in this queue.
    long IndexOf(const CtslJob* job) const;
    // `index` beyond the end appends.
    void Insert(std::size_t index, std::unique_ptr<CtslJob> job);
    std::unique_ptr<CtslJob> Take(const CtslJob* job);
    // The job's state letters changed in place (held or not): the searches see it from now on.
    void StateChanged(const CtslJob* job);

    // The place of the first held job, or -1.
    long FirstHeld() const;
    // The first place at or after `from` whose job's time text sorts after `time` (byte by
    // byte), or -1.
    long FirstLater(std::size_t from, const std::string& time) const;

private:
    struct Node;
    static std::size_t SizeOf(const Node* n);
    static void Pull(Node* n);
    static void Split(Node* t, std::size_t count, Node*& left, Node*& right);
    static Node* Merge(Node* a, Node* b);
    static long FirstLater(const Node* n, std::size_t base, std::size_t from, const std::string& time);
    static void Free(Node* n);

    Node* root_ = nullptr;
    std::unordered_map<const CtslJob*, Node*> nodes_;
    std::uint32_t seed_ = 0x9E3779B9u;
};

} // namespace router
