#pragma once
// The control-task policies over NEAT evaluators: outputs mapped to actions
// as scale × output + offset, and the drivers that own an evaluator's copy
// for a task call. Needs no Python.
#include <memory>
#include <string>

#include "assemble/network/networks.hpp"
#include "neat/network.hpp"

namespace brenvald::assemble::neat {

using brenvald::neat::network::FeedForward;
using brenvald::neat::network::Recurrent;
using networks::Driver;
using networks::Message;
using networks::Policy;

// A policy over an evaluator someone else owns, for one task operation.
template <class E>
class Mapped final : public Policy {
  public:
    Mapped(E& evaluator, double scale, double offset)
        : evaluator_(evaluator), scale_(scale), offset_(offset) {}

    void act(std::span<const double> observation, std::span<double> action) override {
        evaluator_.activate(observation, action);
        if (scale_ == 1.0 && offset_ == 0.0) return;
        for (double& a : action) {
            const double scaled = a * scale_;  // two roundings: never fused
            a = scaled + offset_;
        }
    }
    void reset() override {
        if constexpr (requires(E& e) { e.reset(); }) evaluator_.reset();
    }

  private:
    E& evaluator_;
    double scale_;
    double offset_;
};

// The driver of a NEAT evaluator: its own copy, with the action map.
template <class E>
class NeatDriver final : public Driver {
  public:
    NeatDriver(E evaluator, double scale, double offset)
        : evaluator_(std::move(evaluator)), scale_(scale), offset_(offset) {}

    std::size_t inputs() const override { return evaluator_.inputs(); }
    std::size_t outputs() const override { return evaluator_.outputs(); }
    std::unique_ptr<Driver> clone() const override { return std::make_unique<NeatDriver>(*this); }
    std::string repr() const override;
    std::optional<Message> act(brenvald::FnRef<void(Policy&)> f) override {
        Mapped<E> policy(evaluator_, scale_, offset_);
        f(policy);
        return std::nullopt;
    }

  private:
    E evaluator_;
    double scale_;
    double offset_;
};

extern template class NeatDriver<FeedForward>;
extern template class NeatDriver<Recurrent>;

// "scale and offset are finite numbers, not {} and {}" unless both are.
std::optional<Message> scale_message(double scale, double offset);

}  // namespace brenvald::assemble::neat
