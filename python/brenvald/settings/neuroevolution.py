"""NeuroEvolution of Augmenting Topologies (Neat)."""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any, Literal

from .. import _brenvald
from .base import _POPULATION_MOST, _SEED_DOC, Algorithm, Genomes, _library

# A record's names of the activations, as the setting writes them.
_RECORDED = {"Identity": "identity", "Tanh": "tanh", "Sigmoid": "sigmoid", "Relu": "relu",
             "SteepSigmoid": "steep_sigmoid"}


def _activations(row: Any) -> list[str] | None:
    """The activations of a given network's hidden and output nodes, where it says them."""
    if isinstance(row, _brenvald.NeatNetwork):
        return [n.activation for n in row.nodes() if n.kind in ("hidden", "output")]
    nodes = row.get("nodes") if isinstance(row, Mapping) else None
    if not isinstance(nodes, list):
        return None
    found = [_RECORDED.get(n.get("activation")) for n in nodes  # type: ignore[arg-type]
             if isinstance(n, Mapping) and n.get("kind") in ("Hidden", "Output")]
    return None if None in found else found  # type: ignore[return-value]


def _refuse_other_activations(rows: Any, activation: Any) -> None:
    """Refuses a given network whose nodes compute another activation than the run's: its
    children would carry it beside the run's new nodes, where one serves every node."""
    if not isinstance(rows, (list, tuple)) or not isinstance(activation, (str, type(None))):
        return
    run = activation or "steep_sigmoid"
    for r, row in enumerate(rows):
        other = next((a for a in _activations(row) or () if a != run), None)
        if other is not None:
            raise ValueError(
                f"Neat.initial_genomes row {r}: a network of {other} nodes, but the run's "
                f"activation is \"{run}\": one activation serves every hidden and output "
                f"node, and mutation never changes it; give activation=\"{other}\", the "
                f"network's own, or networks of {run} nodes")


class Neat(Algorithm):
    """NeuroEvolution of Augmenting Topologies, on a NetworkGenome.

    The fitness receives each network as a `brenvald.neat.Network` (a tuple of
    them with `batch=True`). Infinite scores are valid: under "normalized"
    sharing only the members at an infinite best end share (value 1) while
    every finite score gets 0; "raw" sharing refuses them like negative ones.
    """

    _type = "neat"
    _given_most = _POPULATION_MOST
    _doc = {
        "population_size": "The number of networks, {range}.",
        "compatibility": "(c1, c2, c3, threshold): the distance of two networks is c1·E/N + "
                         "c2·D/N + c3·W (E excess and D disjoint genes, W the mean weight "
                         "difference, N the larger gene count, or 1 below 20 genes); a "
                         "network joins the first species within the threshold. The "
                         "coefficients 0 or more, the threshold positive.",
        "weight_mutation": "(per child, per connection): the chance that a child's weights "
                           "mutate, then that a weight is replaced rather than perturbed, each 0 "
                           "to 1.",
        "weight_deviations": "(perturbation, new weight): standard deviations, positive.",
        "structural_mutation": "(add node, add connection): chances per child, 0 to 1.",
        "reproduction": "(no crossover, other species, disable): the chance that a child is "
                        "a mutated copy, that its second parent is of another species, that "
                        "a gene disabled in a parent stays disabled, each 0 to 1.",
        "selection": "(elitism threshold, survival): a species of more members than the "
                     "first keeps its one best unchanged (a threshold, not a count of "
                     "elites); the second is the share of a species that breeds, greater "
                     "than 0 and at most 1.",
        "stagnation": "Generations without improvement before a species is stagnant, at "
                      "least 1.",
        "activation": "The nodes' activation.",
        "feed_forward": "Whether networks stay free of cycles.",
        "initial": "The first networks' connections.",
        "sharing": "Fitness sharing: \"normalized\" or \"raw\" (maximization only).",
        "seed": _SEED_DOC,
        "initial_genomes": "Networks that open the first population (bv.neat.Network, such "
                           "as a run's best_genome, or their JSON records), of the genome's "
                           "inputs and outputs, their hidden and output nodes of the run's "
                           "activation and, while feed_forward, free of cycles, at most "
                           "`population_size`; the rest are drawn as without them. "
                           "Default: none.",
    }
    # A NEAT configuration file's names, as the guide's table maps them.
    _peer_names = {
        "fitness_threshold": "a NEAT configuration's fitness_threshold is the stop's, "
                             "bv.Stop(target=..., generations=...)",
        "fitness_criterion": "the score is maximized by bv.run(objectives=\"maximize\"): a "
                             "run minimizes unless told so",
        "compatibility_threshold": "the species threshold is the last value of compatibility="
                                   "(1.0, 1.0, 0.4, threshold), after the three coefficients",
        "activation_default": "the nodes' activation is activation=, one for every node: "
                              "\"steep_sigmoid\", the default, is 1 / (1 + e^(-4.9 x)), near "
                              "a configuration's sigmoid; \"sigmoid\" is 1 / (1 + e^-x)",
        "max_stagnation": "the generations without improvement before a species is stagnant "
                          "are stagnation=",
        "survival_threshold": "the share of a species that breeds is the second value of "
                              "selection=(threshold, survival)",
        "elitism": "a species of more members than the first value of selection=(threshold, "
                   "survival) keeps its one best unchanged: a threshold, not a count of elites",
        "species_elitism": "a stagnant species gets no offspring unless it holds the best "
                           "network, whatever the count of species",
        # The rest of a configuration's keys, where a guess at a name would mislead.
        "node_add_prob": "the chance that a child gains a node is the first value of "
                         "structural_mutation=(add node, add connection)",
        "conn_add_prob": "the chance that a child gains a connection is the second value of "
                         "structural_mutation=(add node, add connection)",
        **dict.fromkeys(("node_delete_prob", "conn_delete_prob"),
                        "no mutation deletes a node or a connection here: a connection is "
                        "disabled where a new node splits it"),
        "weight_mutate_rate": "a child's weights mutate at the first value of "
                              "weight_mutation=(per child, replace), all of them then, each "
                              "perturbed or, at the second value, drawn anew: there is no "
                              "chance per connection of a perturbation",
        "weight_replace_rate": "the chance that a mutating weight is drawn anew rather than "
                               "perturbed is the second value of weight_mutation=(per child, "
                               "replace)",
        "weight_mutate_power": "the deviation of a weight's perturbation is the first value of "
                               "weight_deviations=(perturbation, new weight)",
        **dict.fromkeys(("weight_init_stdev", "weight_init_mean", "weight_init_type"),
                        "a new weight, a first network's too, is drawn from the normal "
                        "distribution of mean 0 and the deviation given by the second value of "
                        "weight_deviations=(perturbation, new weight)"),
        **dict.fromkeys(("weight_max_value", "weight_min_value"),
                        "weights have no bounds of their own; they stay finite"),
        **dict.fromkeys(tuple(f"bias_{key}" for key in (
            "init_mean", "init_stdev", "init_type", "max_value", "min_value", "mutate_power",
            "mutate_rate", "replace_rate")),
                        "the nodes have no biases of their own: the bias is an input of value "
                        "1 (bv.NetworkGenome adds it), whose connections' weights mutate as "
                        "any other"),
        **dict.fromkeys(tuple(f"response_{key}" for key in (
            "init_mean", "init_stdev", "init_type", "max_value", "min_value", "mutate_power",
            "mutate_rate", "replace_rate")),
                        "a node's activation takes the weighted sum of its inputs as it is: "
                        "there is no response to scale it"),
        **dict.fromkeys(("activation_options", "activation_mutate_rate"),
                        "one activation serves every hidden and output node, activation=, and "
                        "mutation never changes it"),
        **dict.fromkeys(("aggregation_default", "aggregation_options",
                         "aggregation_mutate_rate"),
                        "a node sums its weighted inputs: there is no other aggregation"),
        "compatibility_disjoint_coefficient": "the coefficients of the excess and of the "
                                              "disjoint genes are the first two values of "
                                              "compatibility=(c1, c2, c3, threshold)",
        "compatibility_weight_coefficient": "the coefficient of the mean weight difference is "
                                            "the third value of compatibility=(c1, c2, c3, "
                                            "threshold)",
        "initial_connection": "the first networks' connections are initial=: "
                              "\"fully_connected\", each input and the bias to each output, or "
                              "\"unconnected\"",
        "num_hidden": "the first networks have no hidden nodes; networks of your own open the "
                      "first population as initial_genomes=",
        **dict.fromkeys(("num_inputs", "num_outputs"),
                        "the inputs and outputs are the genome's, bv.NetworkGenome(inputs=..., "
                        "outputs=...)"),
        **dict.fromkeys(("enabled_default", "enabled_mutate_rate"),
                        "no mutation disables or enables a connection: a new node's split "
                        "disables one, and a gene disabled in a parent stays disabled in a "
                        "child at the third value of reproduction=(no crossover, other "
                        "species, disable)"),
        "no_fitness_termination": "a run ends at a score only under bv.Stop(target=...): leave "
                                  "target out",
        "reset_on_extinction": "the population never dies out: the species that holds the "
                               "population's best network is never stagnant",
        "species_fitness_func": "a species' offspring follow the mean of its members' shared "
                                "fitness, and it improves when its best member does",
        "min_species_size": "a species' offspring follow its share of the mean shared "
                            "fitness, with no least count",
        **dict.fromkeys(("single_structural_mutation", "structural_mutation_surer"),
                        "a child may gain a node and a connection both, each at its chance "
                        "of structural_mutation=(add node, add connection)"),
    }
    _population = (1, False)
    _added = frozenset({"initial_genomes"})
    population_size: int | None = _library(150)
    """The number of networks, 1 to 2^24. Default: 150."""
    # c1, c2, c3, threshold
    compatibility: tuple[float, float, float, float] | None = _library((1.0, 1.0, 0.4, 3.0))
    """(c1, c2, c3, threshold): the distance of two networks is c1·E/N + c2·D/N + c3·W (E excess
    and D disjoint genes, W the mean weight difference, N the larger gene count, or 1 below 20
    genes); a network joins the first species within the threshold. The coefficients 0 or
    more, the threshold positive. Default: (1.0, 1.0, 0.4, 3.0)."""
    weight_mutation: tuple[float, float] | None = _library((0.8, 0.1))  # mutate, replace
    """(per child, per connection): the chance that a child's weights mutate, then that a weight
    is replaced rather than perturbed, each 0 to 1. Default: (0.8, 0.1)."""
    # perturbation, new weight
    weight_deviations: tuple[float, float] | None = _library((1.0, 1.0))
    """(perturbation, new weight): standard deviations, positive. Default: (1.0, 1.0)."""
    # add node, add connection
    structural_mutation: tuple[float, float] | None = _library((0.03, 0.05))
    """(add node, add connection): chances per child, 0 to 1. Default: (0.03, 0.05)."""
    # no crossover, other species, disable
    reproduction: tuple[float, float, float] | None = _library((0.25, 0.001, 0.75))
    """(no crossover, other species, disable): the chance that a child is a mutated copy, that
    its second parent is of another species, that a gene disabled in a parent stays disabled,
    each 0 to 1. Default: (0.25, 0.001, 0.75)."""
    selection: tuple[int, float] | None = _library((5, 0.2))
    """(elitism threshold, survival): a species of more members than the first keeps its one best
    unchanged (a threshold, not a count of elites); the second is the share of a species that
    breeds, greater than 0 and at most 1. Default: (5, 0.2)."""
    stagnation: int | None = _library(15)
    """Generations without improvement before a species is stagnant, at least 1. Default: 15."""
    activation: Literal["identity", "tanh", "sigmoid", "relu", "steep_sigmoid"] | None = _library(
        "steep_sigmoid")
    """The nodes' activation. Default: "steep_sigmoid"."""
    feed_forward: bool | None = _library(True)
    """Whether networks stay free of cycles. Default: True."""
    initial: Literal["fully_connected", "unconnected"] | None = _library("fully_connected")
    """The first networks' connections. Default: "fully_connected"."""
    sharing: Literal["normalized", "raw"] | None = _library("normalized")
    """Fitness sharing: "normalized" or "raw" (maximization only). Default: "normalized"."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    initial_genomes: Genomes | None = None
    """Networks that open the first population (bv.neat.Network, such as a run's best_genome, or
    their JSON records), of the genome's inputs and outputs, their hidden and output nodes of
    the run's activation and, while feed_forward, free of cycles, at most `population_size`;
    the rest are drawn as without them. Default: none."""

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        _refuse_other_activations(self.initial_genomes, self.activation)
        return out

    def _refuse_what_is_wrong(self) -> None:
        try:
            super()._refuse_what_is_wrong()
        except TypeError as error:
            threshold = self.compatibility
            if str(error).startswith("Neat.compatibility:") and isinstance(
                    threshold, (int, float)) and not isinstance(threshold, bool):
                # A NEAT configuration's compatibility_threshold is the last of the four.
                error.add_note(f"a species threshold alone goes last, after the three "
                               f"coefficients: compatibility=(1.0, 1.0, 0.4, {threshold!r}) "
                               f"keeps the default ones")
            raise
