#!/usr/bin/env python3
"""Runs the GoogleTest programs of a build folder whole, in shards, instead of one process per test.

ctest starts a program once for every test it lists; under the sanitizers the start of a program
(loading it, setting up the shadow memory, the leak check at its end) costs far more than most
tests, so a sanitizer run goes program by program. Each program keeps the labels and environment
that ctest gives its tests; the tests of a program are split into shards of about 60 that run in
parallel. Tests that ctest runs alone (RUN_SERIAL) or that take a lock (RESOURCE_LOCK) run after the
others, one shard at a time; a program that has both kinds runs twice, each time with a filter.

  run_test_programs.py <build folder> [-j N] [-L label | -LE label] [--env NAME=VALUE ...]

Exit code 0 when every shard passed, 1 otherwise; the output of a failed shard is printed.
"""
import argparse
import concurrent.futures
import json
import math
import os
import queue
import subprocess
import sys
import time

TESTS_PER_SHARD = 60


def load_jobs(build, label, exclude_label):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    programs = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED"):
            continue
        labels = properties.get("LABELS", [])
        if label and label not in labels:
            continue
        if exclude_label and exclude_label in labels:
            continue
        filters = [a for a in command if a.startswith("--gtest_filter=")]
        if not filters:
            continue  # not a GoogleTest program (the layer probes are compile checks)
        environment = tuple(properties.get("ENVIRONMENT", []))
        # This runner keeps no locks: a test that takes one (RESOURCE_LOCK) runs alone as well.
        serial = bool(properties.get("RUN_SERIAL")) or bool(properties.get("RESOURCE_LOCK"))
        directory = properties.get("WORKING_DIRECTORY", build)
        # A parameterised test's name carries its parameter after "  # GetParam() = ".
        if filters[0] == "--gtest_filter=" + test["name"].split("  #")[0].strip():
            key = (command[0], environment, directory, None, serial)
        else:
            # A test of its own over a part of a program (another screen scale, say).
            key = (command[0], environment, directory, filters[0], serial)
        programs.setdefault(key, []).append(test["name"])
    # A program with tests of both kinds runs twice: once without its serial tests, among the
    # others, and once with only those, alone.
    serial_names = {}
    for (program, environment, directory, filter_, serial), names in programs.items():
        if serial and filter_ is None:
            serial_names[(program, environment, directory)] = [n.split("  #")[0].strip() for n in names]
    mixed = {(program, environment, directory)
             for (program, environment, directory, filter_, serial) in programs
             if filter_ is None and not serial and (program, environment, directory) in serial_names}
    jobs = []
    for (program, environment, directory, filter_, serial), names in sorted(programs.items(),
                                                                           key=lambda item: -len(item[1])):
        if filter_ is None and (program, environment, directory) in mixed:
            chosen = ":".join(serial_names[(program, environment, directory)])
            filter_ = "--gtest_filter=" + chosen if serial else "--gtest_filter=-" + chosen
        shards = max(1, math.ceil(len(names) / TESTS_PER_SHARD))
        for index in range(shards):
            jobs.append({"program": program, "environment": environment, "directory": directory,
                         "filter": filter_, "shards": shards, "index": index, "tests": len(names),
                         "serial": serial})
    return jobs


def run(job, extra_environment, timeout, cpus=None):
    environment = dict(os.environ)
    environment.update(extra_environment)
    for entry in job["environment"]:
        name, _, value = entry.partition("=")
        environment[name] = value
    environment["GTEST_TOTAL_SHARDS"] = str(job["shards"])
    environment["GTEST_SHARD_INDEX"] = str(job["index"])
    command = [job["program"], "--gtest_brief=1"]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    if job["filter"]:
        command.append(job["filter"])
    started = time.monotonic()
    try:
        result = subprocess.run(command, cwd=job["directory"], env=environment, capture_output=True,
                                text=True, errors="replace", timeout=timeout)
        code, output = result.returncode, result.stdout + result.stderr
    except subprocess.TimeoutExpired as expired:
        code = "timeout"
        output = (expired.stdout or b"").decode(errors="replace") if isinstance(expired.stdout, bytes) \
            else (expired.stdout or "")
    return job, code, output, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("-L", dest="label")
    parser.add_argument("-LE", dest="exclude_label")
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--timeout", type=int, default=3600)
    arguments = parser.parse_args()
    extra = dict(entry.partition("=")[::2] for entry in arguments.env)
    jobs = load_jobs(arguments.build, arguments.label, arguments.exclude_label)
    failed = 0
    started = time.monotonic()

    def report(job, code, output, seconds):
        name = os.path.basename(job["program"]) + (" " + job["filter"] if job["filter"] else "")
        shard = f"shard {job['index'] + 1}/{job['shards']}"
        status = "passed" if code == 0 else f"FAILED ({code})"
        print(f"{name} {shard}: {status} in {seconds:.0f} s", flush=True)
        if code != 0:
            print(output[-20000:], flush=True)
        return 0 if code == 0 else 1

    # Programs that run side by side get processors of their own: each sizes its thread pool and
    # its pool of helper processes (which an instrumented build makes large) by what it may use.
    processors = sorted(os.sched_getaffinity(0))
    slices = queue.SimpleQueue()
    for k in range(arguments.j):
        share = processors[k::arguments.j] or processors
        slices.put(",".join(str(cpu) for cpu in share))

    def run_on_a_slice(job):
        cpus = slices.get()
        try:
            return run(job, extra, arguments.timeout, cpus)
        finally:
            slices.put(cpus)

    with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.j) as pool:
        futures = [pool.submit(run_on_a_slice, job) for job in jobs if not job["serial"]]
        for future in concurrent.futures.as_completed(futures):
            failed += report(*future.result())
    for job in jobs:
        if job["serial"]:
            failed += report(*run(job, extra, arguments.timeout))
    total = sum(1 for _ in jobs)
    print(f"{total - failed}/{total} shards passed in {time.monotonic() - started:.0f} s", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
