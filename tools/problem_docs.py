"""What the module's problem tables do not say: readable names, what each family
is and what each setting means. gen_problem_classes.py fills the numbers in
from the catalogue rows ({fewest}, {usual}, {default}, {b}, {difficulty}).

A field's text is looked up as "tag:field", then "family:field", then "field".
"""

from typing import Any

# Readable names where the type name does not give one by the rule of
# gen_problem_classes.readable (words capitalised for one objective, upper case
# with hyphens for several).
NAMES = {
    # one objective
    "axis_parallel_ellipsoid": "Axis-parallel ellipsoid",
    "schwefel_1_2": "Schwefel 1.2",
    "schwefel_2_26": "Schwefel 2.26",
    "schwefel_2_21": "Schwefel 2.21",
    "schwefel_2_22": "Schwefel 2.22",
    "styblinski_tang": "Styblinski-Tang",
    "goldstein_price": "Goldstein-Price",
    "six_hump_camel": "Six-hump camel",
    "three_hump_camel": "Three-hump camel",
    "hartmann3": "Hartmann 3-D",
    "hartmann6": "Hartmann 6-D",
    "shekel5": "Shekel 5",
    "shekel7": "Shekel 7",
    "shekel10": "Shekel 10",
    "schaffer_f6": "Schaffer F6",
    "schaffer_f7": "Schaffer F7",
    "dixon_price": "Dixon-Price",
    "bohachevsky1": "Bohachevsky 1",
    "bohachevsky2": "Bohachevsky 2",
    "bohachevsky3": "Bohachevsky 3",
    "shekel_foxholes": "Shekel's foxholes",
    "penalized1": "Penalized 1",
    "penalized2": "Penalized 2",
    "high_conditioned_elliptic": "High-conditioned elliptic",
    "buche_rastrigin": "Büche-Rastrigin",
    "non_continuous_rastrigin": "Non-continuous Rastrigin",
    "happy_cat": "HappyCat",
    "hg_bat": "HGBat",
    "rotated_hyper_ellipsoid": "Rotated hyper-ellipsoid",
    "welded_beam_ragsdell": "Welded beam (Ragsdell and Phillips)",
    "tension_compression_spring": "Tension/compression spring",
    "three_bar_truss": "Three-bar truss",
    "one_max": "OneMax",
    "leading_ones": "LeadingOnes",
    "nk_landscape": "NK landscape",
    "knapsack": "0-1 knapsack",
    "knapsack_items": "0-1 knapsack of given items",
    # several objectives
    "convex_dtlz2": "Convex DTLZ2",
    "scaled_dtlz1": "Scaled DTLZ1",
    "scaled_dtlz2": "Scaled DTLZ2",
    "inverted_dtlz1": "Inverted DTLZ1",
    "convex_c2_dtlz2": "Convex C2-DTLZ2",
    "schaffer1": "Schaffer 1",
    "schaffer2": "Schaffer 2",
    "fonseca_fleming": "Fonseca-Fleming",
    "kursawe": "Kursawe",
    "poloni": "Poloni",
    "viennet1": "Viennet 1",
    "viennet2": "Viennet 2",
    "viennet3": "Viennet 3",
    "two_bar_truss": "Two-bar truss",
    "multi_welded_beam": "Welded beam",
    "disc_brake": "Disc brake",
    "multi_speed_reducer": "Speed reducer",
    "four_bar_truss": "Four-bar truss",
    "multi_car_side_impact": "Car side impact",
    "rocket_injector": "Rocket injector",
    "vehicle_crashworthiness": "Vehicle crashworthiness",
    "marine_design": "Conceptual marine design",
    "water_resource_planning": "Water resource planning",
}

# What a problem is, by family; {name} is its readable name. The single-objective
# families are named by the generator from the catalogue's shape and position.
FAMILIES = {
    "scalable": "{name}, a classic continuous test function of `dimensions` real genes.",
    "fixed": "{name}, a classic continuous test function of fixed size.",
    "cec2006": "{name} of the CEC 2006 suite of constrained real-parameter problems.",
    "engineering1": "{name}: an engineering design problem.",
    "shifted": "A problem moved by a random shift: `problem` evaluated at x − s, with the shift s "
               "drawn from `seed`, so that its optimum leaves its usual place (often the origin "
               "or the centre of the box) for a point well inside the bounds. The bounds, name "
               "and objective stay those of `problem`. A moved point x − s may leave "
               "`problem`'s box and is evaluated there as it stands, so where a problem's "
               "values fall outside its box (Schwefel 2.26, Eggholder) or its bounds are part "
               "of its design (the CEC 2006 and engineering problems), points in the bounds "
               "may beat the optimum reported, which is never proven.",
    "rotated": "A problem turned by a random rotation: `problem` evaluated at M (x − a) + a, with "
               "the orthogonal matrix M drawn from `seed` and a the problem's first known "
               "optimum (else the centre of its box), so that a separable function becomes "
               "non-separable while that optimum stays where it was. A turned point may leave "
               "`problem`'s box and is evaluated there as it stands, so points in the bounds "
               "may beat the optimum reported (as under Shifted), which is never proven.",
    "one_max": "OneMax: the number of ones in the string, to maximize.",
    "leading_ones": "LeadingOnes: the number of ones before the first zero, to maximize.",
    "trap": "Deceptive traps: `blocks` blocks of `k` bits side by side, each worth "
            "a × (z − u) / z while its number u of ones is at most z, else b × (u − z) / (k − z). "
            "The slope leads away from the all-ones block, the best one; to maximize.",
    "royal_road": "The royal road: `blocks` blocks of `block_size` bits, each block of ones only "
                  "paying its size; the hierarchical form also pays for every aligned run of "
                  "such blocks. To maximize.",
    "nk_landscape": "An NK landscape of `n` bits: each site adds a random contribution that "
                    "depends on its own bit and on those of its `k` neighbours, so `k` tunes the "
                    "ruggedness. To maximize.",
    "knapsack": "A generated 0-1 knapsack instance: `items` items whose weights and profits are "
                "drawn for `instance_class`, packed into a capacity set by `instance` of "
                "`instances`. A bit per item says whether it is packed; to maximize the profit "
                "packed.",
    "knapsack_items": "A 0-1 knapsack of the given item `weights` and `profits` and `capacity`. "
                      "A bit per item says whether it is packed; to maximize the profit packed.",
    # several objectives, by the catalogue's family
    "zdt": "{name} of the ZDT suite: two objectives on `variables` real genes.",
    "zdt5": "{name} of the ZDT suite: two objectives on a bit string of `first_bits` + 5 × "
            "`substrings` bits (its deceptive, bit-string member).",
    "dtlz": "{name} of the DTLZ suite, scalable to 2 to 6 objectives: `objectives` − 1 position "
            "genes, then distance genes.",
    "dtlz_constrained": "{name} of the DTLZ suite, with constraints, scalable in the number of "
                        "objectives.",
    "wfg": "{name} of the WFG toolkit, scalable to 2 to 6 objectives: `position` position genes, "
           "then `distance` distance genes, gene i in [0, 2i].",
    "classic": "{name}, a classic multi-objective test problem.",
    "engineering": "{name}: a multi-objective engineering design problem.",
    "ctp": "{name} of the CTP suite of constrained two-objective problems.",
    "cdtlz": "{name}, a constrained DTLZ problem (C-DTLZ), scalable to 2 to 6 objectives.",
    "mw": "{name} of the MW suite of constrained problems.",
    "dc": "{name}: DTLZ1 or DTLZ3, as its name says, with cosine-shaped constraints "
          "b − cos(a·π·t) <= 0, t being the first position gene (DC1), the distance g (DC2) or "
          "every position gene and g (DC3); scalable to 2 to 6 objectives.",
    "das": "{name} of the DAS-CMOP suite: constrained, with adjustable difficulty.",
}

# How a problem differs from the same-named problem of a peer library or from a usual
# table, where the values, bounds or front were compared; {name}-free, one paragraph each.
PEERS = {
    # one objective
    "sphere": "Differs from pymoo's Sphere, which is Σ (xᵢ − 0.5)² on [0, 1]; the values are "
              "DEAP's and nevergrad's sphere.",
    "rosenbrock": "The values are those of pymoo, pygmo, DEAP, nevergrad and SciPy's rosen; "
                  "the box differs from pymoo's [−2.048, 2.048] and pygmo's [−5, 10].",
    "ackley": "The values are those of pymoo, pygmo, DEAP and nevergrad; the box differs from "
              "pymoo's [−32.768, 32.768] and pygmo's [−15, 30].",
    "rastrigin": "The values are those of pymoo, pygmo, DEAP and nevergrad; pymoo's box is "
                 "[−5, 5].",
    "zakharov": "The values are pymoo's; the box differs from pymoo's [−10, 10].",
    "himmelblau": "The values are pymoo's and DEAP's; the box differs from pymoo's [−6, 6].",
    "schwefel_2_26": "Differs from pymoo's Schwefel, pygmo's schwefel and DEAP's schwefel, "
                     "which add 418.9829 × `dimensions`: no offset is added here, so the best "
                     "value is −418.9828872724337 × `dimensions` where theirs is about 0.",
    "six_hump_camel": "Differs from the usual box [−3, 3] × [−2, 2] (Surjanovic and Bingham's "
                      "virtual library): both genes are in [−5, 5]; the two optima are the "
                      "same.",
    "hartmann3": "Differs in one constant from Surjanovic and Bingham's virtual library, whose "
                 "p₄₁ is 0.0381: here it is 0.03815, which moves values by at most about 1e-5 "
                 "relative.",
    "axis_parallel_ellipsoid": "nevergrad's ellipsoid is not this function but the "
                               "high-conditioned elliptic of this catalogue.",
    "bent_cigar": "The values are DEAP's cigar; nevergrad's bentcigar is another function of "
                  "the name.",
    "buche_rastrigin": "The BBOB definition with its optimum at the origin; nevergrad's "
                       "bucherastrigin is another variant of the name.",
    "g11": "Differs from pymoo's G11, which takes the equality as an inequality; here it is "
           "the report's equality h(x) = 0.",
    "g17": "The objective is the report's, as in pymoo (pygmo's cec2006 gives other values). "
           "The report's best value 8853.53967480648 is not what its own point gives "
           "(8853.534016...); the stored point uses the equality tolerance and gives "
           "8853.5338748065.",
    "g20": "The stored point is not feasible: its violation is about 0.144, almost all of it "
           "from g1.",
    "pressure_vessel": "Differs from pymoo's PressureVessel in form only: there genes 1 and 2 "
                       "count sixteenths (1 to 99) and the constraints are divided by 3, 3, "
                       "1296000 and 240; its reference value 5885.3 is the continuous "
                       "problem's.",
    "cantilever_beam": "pymoo's CantileveredBeam is another problem, an I-beam of four genes.",
    # several objectives
    "zdt5": "Differs from pymoo's ZDT5, which scales both objectives to [0, 1] unless built "
            "with normalize=False; its front is a curve where this one is the points "
            "(f₁, (`substrings`)/f₁) for f₁ = 1 to `first_bits` + 1.",
    "dtlz7": "pymoo's front also holds dominated points, with f₁ up to 1; this one ends where "
             "the front does, at f₁ ≈ 0.8594.",
    "wfg1": "As in pymoo, a transformed value is only clamped into [0, 1]: where a distance "
            "gene's best value 0.7 i is not met exactly in double precision, the exponent 0.02 "
            "of the polynomial bias turns a residue of about 1e-16 into about 0.5, so no "
            "genome reaches the front: with position=4 every objective stays about 0.07 above "
            "it for distance=20 and 0.09 for distance=10.",
    "wfg8": "The values are pymoo's; pygmo's wfg8 gives other values.",
    "bnh": "Differs from Binh and Korn's and pymoo's box, x₁ in [0, 5] and x₂ in [0, 3]: here "
           "the front runs on along x₁ = x₂ to (200, 0) where theirs ends at (136, 4).",
    "srn": "pymoo's front is the piece x₁ = −2.5 only; this one adds the pieces on g₂ = 0 "
           "(from f₁ = 10.1) and on the circle x₁² + x₂² = 225, and no feasible point "
           "dominates it.",
    "ctp6": "The values are pymoo's; the bound of x₂ differs from pymoo's [0, 20].",
    "ctp7": "The values are pymoo's; the bound of x₂ differs from pymoo's [0, 1].",
    "ctp8": "The values are pymoo's; the bound of x₂ differs from pymoo's [0, 20].",
    "c3_dtlz1": "pymoo's front stops at 0.5 in each objective; the feasible front reaches 1 "
                "(with two objectives it runs from (0, 1) through (1/3, 1/3) to (1, 0)).",
    "dc1_dtlz1": "pymoo's front is DTLZ1's without the constraint; this one keeps the feasible "
                 "stripes only.",
    "dc1_dtlz3": "pymoo's front is DTLZ3's without the constraint; this one keeps the feasible "
                 "stripes only.",
    "dc3_dtlz1": "pymoo's front is DTLZ1's without the constraints; this one keeps the "
                 "feasible parts only.",
    "dc3_dtlz3": "pymoo's front is DTLZ3's without the constraints; this one keeps the "
                 "feasible parts only.",
}
_FEW = ("The front takes every distance value g as reachable: with feasibility above 0 and "
        "2 variables, g stays below the band of the second constraint (g at least 0.5) for "
        "x₁ between about 0.19 and 0.5, so there the front is not reached; with 3 variables "
        "or more it is.")
for _tag in ("das_cmop1", "das_cmop2", "das_cmop3"):
    PEERS[_tag] = _FEW

FIELDS = {
    # one objective
    "dimensions": "The number of real genes, at least {fewest}. Usual: {usual}.",
    "powell:dimensions": "The number of real genes, a multiple of 4 (at least 4). Usual: {usual}.",
    "noisy": "Whether each value gets a noise term in [0, 1), drawn from the genes themselves, "
             "so that one genome always gets one value. Usual: False.",
    "tolerance": "How far an equality constraint h(x) = 0 may miss and still count as met "
                 "(|h(x)| at most this); a finite number of at least 0. Default: 1e-4.",
    "shifted:problem": "The problem to shift: a continuous single-objective problem of "
                       "brenvald.problems (Shifted and Rotated ones included).",
    "shifted:seed": "The seed of the shift: one seed, one shift.",
    "rotated:problem": "The problem to rotate: a continuous single-objective problem of "
                       "brenvald.problems (Shifted and Rotated ones included).",
    "rotated:seed": "The seed of the rotation matrix: one seed, one rotation.",
    # bit strings
    "bits": "The length of the bit string, 1 to 2^24. Usual: 100 to 1000.",
    "trap:blocks": "The number of blocks, at least 1. Usual: 10.",
    "trap:k": "The bits per block, at least 2. Usual: 4 or 5.",
    "trap:a": "The value of a block without ones (the deceptive local best); 0 <= a < b. "
              "Default: k − 1.",
    "trap:b": "The value of a block of ones only (the best); above a. Default: k.",
    "trap:z": "The number of ones at which a block is worth 0, 1 to k − 1. Default: k − 1.",
    "royal_road:blocks": "The number of blocks, at least 1; a power of 2 when hierarchical. "
                         "Usual: 8.",
    "royal_road:block_size": "The bits per block, at least 1. Usual: 8.",
    "royal_road:hierarchical": "True for the hierarchical royal road, which also pays for "
                               "aligned runs of complete blocks; False for the flat one.",
    "nk_landscape:n": "The number of sites N, the length of the bit string, at least 1. "
                      "Usual: 100.",
    "nk_landscape:k": "The number of neighbours K of each site, below n, with N × 2^(K+1) at "
                      "most 2^24. Usual: 2 to 8; 0 is a smooth landscape, larger values more "
                      "rugged ones.",
    "nk_landscape:neighborhood": '"adjacent": the K sites around each site, cyclically; '
                                 '"random": K other sites drawn at random.',
    "nk_landscape:seed": "The seed of the contribution tables and of random neighbours: one "
                         "seed, one landscape.",
    "knapsack:class": 'The instance class, by name: "uncorrelated", '
                               '"weakly_correlated", "strongly_correlated", '
                               '"inverse_strongly_correlated", "almost_strongly_correlated", '
                               '"subset_sum" or "uncorrelated_similar_weights"; or a dict of its '
                               '"type" and settings: "spanner" (v, m, distribution), '
                               '"multiple_strongly_correlated" (k1, k2, d), "profit_ceiling" (d) '
                               'or "circle" (numerator, denominator).',
    "knapsack:items": "The number of items, the bits of a genome, 1 to 2^24. Usual: 100 to 10000.",
    "knapsack:range": "The range R of the generated weights and profits, 1 to 2^32. "
                      "Usual: 1000 or 10000.",
    "knapsack:instance": "The position i of this instance in its series, 1 to instances; the "
                         "capacity is i / (instances + 1) of the sum of the weights.",
    "knapsack:instances": "The number S of instances in the series, 1 to 2^32. Usual: 100.",
    "knapsack:seed": "The seed of the generator: one seed, one instance.",
    "knapsack_items:weights": "The items' weights, one whole number per item, in item order.",
    "knapsack_items:profits": "The items' profits, one whole number per item, in item order.",
    "knapsack_items:capacity": "The knapsack's capacity: the most the packed weights may add up "
                               "to.",
    # several objectives
    "objectives": "The number of objectives, 2 to 6. Usual: 3.",
    "dtlz8:objectives": "The number of objectives, 3 to 6. Usual: 3.",
    "variables": "The number of real genes, at least {fewest}. Usual: {usual}.",
    "dtlz:variables": "The number of real genes, at least `objectives`. Default: {default}.",
    "dtlz_constrained:variables": "The number of real genes, at least `objectives`. "
                                  "Default: {default}.",
    "cdtlz:variables": "The number of real genes, at least `objectives`. Default: {default}.",
    "dc:variables": "The number of real genes, at least `objectives`. Default: {default}.",
    "mw4:variables": "The number of real genes, at least `objectives` + 1. Default: {default}.",
    "mw8:variables": "The number of real genes, at least `objectives` + 1. Default: {default}.",
    "mw14:variables": "The number of real genes, at least `objectives` + 1. Default: {default}.",
    "first_bits": "The bits of the first substring x₁, whose ones the first objective counts; "
                  "at least 1. Usual: 30.",
    "substrings": "The number of further substrings of 5 bits each, at least 1. Usual: 10.",
    "factor": "The scaling factor: objective i is multiplied by factor^(i − 1), so that the "
              "objectives differ in scale; finite and above 0. Default: 10 for 2 to 5 "
              "objectives, 3 for 6.",
    "c1_dtlz3:radius": "The outer radius r of the infeasible band before the front (points with "
                       "16 < Σ fᵢ² < r² are infeasible); finite and above 0. Default: 9 for 3 "
                       "objectives, 12.5 for 5; for 2, 4 or 6 objectives give one.",
    "c2_dtlz2:radius": "The radius r of the feasible regions of the front: around each corner "
                       "and around the front's centre; finite and above 0. Default: 0.4 for 3 "
                       "objectives, 0.5 for the others.",
    "convex_c2_dtlz2:radius": "The radius r of the constraint: an objective vector is "
                              "feasible at r or more from the line through (1, ..., 1); finite "
                              "and above 0. Default: 0.225 for 3 and 5 objectives; for 2, 4 or "
                              "6 objectives give one.",
    "a": "How many feasible stripes the constraint b − cos(a·π·t) <= 0 leaves: the frequency a; "
         "finite and above 0. Default: 3.",
    "b": "The threshold b of the constraint b − cos(a·π·t) <= 0: the higher, the narrower the "
         "feasible stripes; strictly between −1 and 1. Default: {b}.",
    "difficulty": "The three difficulty levels (diversity, feasibility, convergence), each in "
                  "[0, 1]: how hard it is to spread along the front, to stay feasible and to "
                  "reach the front. Default: {difficulty}.",
    "position": "The number k of position genes, the first ones, which set where along the front "
                "a point lies; a positive multiple of `objectives` − 1. Default: 4 for 2 "
                "objectives, 2 × (`objectives` − 1) for more.",
    "distance": "The number l of distance genes, the last ones, which set how far from the front "
                "a point lies; at least 1. Usual: {usual}.",
    "wfg2:distance": "The number l of distance genes, the last ones, which set how far from the "
                     "front a point lies; even, at least 2. Usual: {usual}.",
    "wfg3:distance": "The number l of distance genes, the last ones, which set how far from the "
                     "front a point lies; even, at least 2. Usual: {usual}.",
}

# The settings a usual run gives, where the catalogue lists no size: the values
# the docstrings' "usual" lines and the checks of the defaults are made with.
USUAL: dict[str, Any] = {
    "objectives": 3,
    "first_bits": 30,
    "substrings": 10,
    "bits": 100,
    "trap": {"blocks": 10, "k": 4},
    "royal_road": {"blocks": 8, "block_size": 8, "hierarchical": False},
    "nk_landscape": {"n": 100, "k": 4, "neighborhood": "adjacent", "seed": 1},
    "knapsack": {"class": {"type": "uncorrelated"}, "items": 100, "range": 1000, "instance": 1,
                 "instances": 100, "seed": 1},
    "knapsack_items": {"weights": [3, 4, 5], "profits": [4, 5, 6], "capacity": 7},
    "shifted": {"problem": {"type": "sphere", "dimensions": 30}, "seed": 1},
    "rotated": {"problem": {"type": "sphere", "dimensions": 30}, "seed": 1},
}
