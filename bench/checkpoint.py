"""Checkpoint saving of a genetic algorithm of 1,000 real genomes of 100 genes on
tmpfs, timed by the C++ program bench/checkpoint.cpp: the library's own part
(no Python call saves a checkpoint alone), so no ratio to a peer is drawn.

    python bench/checkpoint.py

Prints the encoding, the framing, the save without the sync, the whole safe
save, the resume read and the checksum's throughput.
"""

import sys

from timing import cpus, load, program_figures


def main():
    ours = program_figures("checkpoint")
    print(f"image of {int(ours['image_bytes'])} bytes, {cpus()} CPU(s); {load()}")
    for key in ["encode_ms", "frame_ms", "save_without_sync_ms", "safe_save_ms",
                "resume_read_ms"]:
        print(f"  brenvald {key:22s} {ours[key]:8.3f}")
    print(f"  brenvald checksum            {ours['checksum_gb_per_s']:8.3f} GB/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
