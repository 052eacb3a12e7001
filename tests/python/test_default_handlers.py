"""The default console and random handlers of Engine()."""
import os
import subprocess
import sys
import textwrap

import pytest

import quarvel


def test_console_print_writes_to_file_descriptor_one(engine, capfd):
    assert engine.eval('(console/print "hello")') is None
    engine.eval("(console/print 42)")
    engine.eval("(console/print :kw)")
    engine.eval('(console/println "line")')
    engine.eval("(console/println)")
    engine.eval("(console/print)")
    assert capfd.readouterr().out == "hello42:kwline\n\n"


def test_console_print_keeps_the_readable_escapes(engine, capfd):
    engine.eval('(console/print "say \\"hi\\"")')
    engine.eval('(console/print ["a" 1])')
    assert capfd.readouterr().out == 'say \\"hi\\"["a" 1]'


def test_unknown_operations_resume_with_nil(engine):
    assert engine.eval("(console/beep 1)") is None
    assert engine.eval("(random/shuffle [1 2])") is None


def test_println_native_writes_directly_even_in_a_bare_engine(bare, capfd):
    bare.eval('(println "direct")')
    assert capfd.readouterr().out == "direct\n"
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval('(console/println "x")')
    assert "Unhandled effect: console" in str(info.value)


def test_read_line(tmp_path):
    script = textwrap.dedent("""
        import quarvel
        e = quarvel.Engine()
        print(repr([e.eval("(console/read-line)") for _ in range(3)]), flush=True)
    """)
    env = dict(os.environ)
    done = subprocess.run([sys.executable, "-c", script], input=b"first\r\nsecond\n", capture_output=True,
                          env=env, check=True)
    assert done.stdout.decode().strip() == "['first', 'second', '']"


def test_rand_and_rand_int(engine):
    for _ in range(50):
        r = engine.eval("(random/rand)")
        assert isinstance(r, float) and 0.0 <= r < 1.0
        assert engine.eval("(random/rand-int 1)") == 0
        assert engine.eval("(random/rand-int 6)") in range(6)
    values = {engine.eval("(random/rand-int 1000000)") for _ in range(20)}
    assert len(values) > 1


@pytest.mark.parametrize("src", ["(random/rand-int 0)", "(random/rand-int -5)",
                                 "(with-handler [exn] :handle (raise [e k] :caught) (random/rand-int 0))"])
def test_rand_int_of_an_empty_range_stops_the_evaluation(engine, src):
    with pytest.raises(ValueError) as info:
        engine.eval(src)
    assert not isinstance(info.value, quarvel.QuarvelError)
    assert str(info.value) == "cannot sample empty range"
    assert engine.eval("(+ 1 2)") == 3


@pytest.mark.parametrize("src", ["(random/rand-int 1.5)", "(random/rand-int)", '(random/rand-int "3")'])
def test_rand_int_needs_an_integer(engine, src):
    with pytest.raises(quarvel.EvalError) as info:
        engine.eval(src)
    assert "rand-int expects an integer argument" in str(info.value)


def test_registering_console_replaces_the_default(engine, capfd):
    engine.register_handler("console", lambda op, args: ("resume", op))
    assert engine.eval('(console/print "x")') == "print"
    assert capfd.readouterr().out == ""
