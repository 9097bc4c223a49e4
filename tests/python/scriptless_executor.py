"""An executor whose one worker is a process that never ran the caller's script, as those
of a cluster, a loky pool or an MPI job started apart are: it unpickles each task with
pickle, so a function of the caller's __main__ can reach it by value only."""
import concurrent.futures as cf
import os
import pickle
import subprocess
import sys
import threading

# The worker: tasks in, (ok, value) out, each a length and a pickle, until stdin closes.
SERVE = """
import os, pickle, struct, sys
{before}
tasks, answers = sys.stdin.buffer, sys.stdout.buffer
sys.stdout = sys.stderr
while head := tasks.read(8):
    fn, args = pickle.loads(tasks.read(struct.unpack("q", head)[0]))
    try:
        told = pickle.dumps((True, fn(*args)))
    except BaseException as error:
        told = pickle.dumps((False, error))
    answers.write(struct.pack("q", len(told)) + told)
    answers.flush()
"""


class ScriptlessExecutor(cf.Executor):
    """Runs each task at once on its worker; `before` is code the worker runs first."""

    def __init__(self, before=""):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        self.worker = subprocess.Popen([sys.executable, "-c", SERVE.format(before=before)],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.lock = threading.Lock()
        self.pids = set()

    def submit(self, fn, /, *args, **kwargs):
        future = cf.Future()
        task = pickle.dumps((fn, args))
        with self.lock:
            self.worker.stdin.write(len(task).to_bytes(8, sys.byteorder) + task)
            self.worker.stdin.flush()
            size = self.worker.stdout.read(8)
            if not size:
                future.set_exception(RuntimeError("the worker is gone"))
                return future
            ok, value = pickle.loads(self.worker.stdout.read(int.from_bytes(size,
                                                                            sys.byteorder)))
        self.pids.add(self.worker.pid)
        (future.set_result if ok else future.set_exception)(value)
        return future

    def shutdown(self, wait=True, *, cancel_futures=False):
        self.worker.stdin.close()
        self.worker.wait(60)
        self.worker.stdout.close()


def run_nested(payload, seed):
    """A task as loky's workers get one from joblib: the fitness by value, run there on
    workers of bv.processes' own; the best fitness and genome."""
    import brenvald as bv

    fitness = pickle.loads(payload)
    with bv.processes(fitness, workers=2, measure=False) as spread:
        done = bv.run(fitness=spread, genome=bv.Real(bounds=[(-5, 5)] * 3),
                      algorithm=bv.Ga(population_size=12, seed=seed), stop=bv.Stop(generations=3))
    return done.best_fitness, done.best_genome.tobytes()
