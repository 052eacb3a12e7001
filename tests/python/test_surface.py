"""The module's names, classes and exception hierarchy."""
import pytest

import quarvel

EXCEPTIONS = [
    ("QuarvelError", Exception, "Base exception for all Quarvel errors."),
    ("EvalError", "QuarvelError", "Raised when Quarvel code fails to evaluate."),
    ("CompileError", "QuarvelError", "Raised when Quarvel code fails to compile."),
    ("HandlerError", "QuarvelError", "Raised when an effect handler callback fails."),
    ("EffectNotFoundError", "QuarvelError", "Raised when a named effect does not exist."),
]


def test_public_names_in_initialisation_order():
    expected = ["Engine", "Keyword", "AgentJournal", "parse_edn",
                "QuarvelError", "EvalError", "CompileError", "HandlerError", "EffectNotFoundError"]
    names = [name for name in vars(quarvel) if name in expected]
    assert names == expected


def test_module_docstring_is_empty():
    assert not quarvel.__doc__


@pytest.mark.parametrize("name,base,doc", EXCEPTIONS)
def test_exception_classes(name, base, doc):
    cls = getattr(quarvel, name)
    base_cls = getattr(quarvel, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base_cls,)
    assert cls.__doc__ == doc
    assert cls.__module__ == "quarvel"
    assert cls.__name__ == name
    assert issubclass(cls, Exception)


@pytest.mark.parametrize("cls", [quarvel.Engine, quarvel.Keyword, quarvel.AgentJournal])
def test_classes_are_final_and_named_in_the_module(cls):
    assert cls.__module__ == "quarvel"
    assert cls.__qualname__ == cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls,signature", [(quarvel.Engine, "()"), (quarvel.AgentJournal, "()"),
                                           (quarvel.Keyword, "(name)")])
def test_class_docstrings_and_text_signatures(cls, signature):
    assert cls.__doc__ and not cls.__doc__.startswith(cls.__name__ + "(")
    assert cls.__text_signature__ == signature


def test_method_docstrings():
    assert quarvel.Engine.eval_text.__doc__ == (
        "Porcelain agent eval: text in, text out.\n"
        "Returns formatted output matching the CLI REPL experience.")
    assert quarvel.Engine.eval.__doc__ == "Evaluates every form of src and returns the value of the last one."


def test_handler_error_is_exported_but_never_raised_by_evaluation(engine):
    def failing(op, args):
        raise RuntimeError("no")

    engine.register_handler("console", failing)
    with pytest.raises(quarvel.QuarvelError) as info:
        engine.eval('(console/print "x")')
    assert type(info.value) is quarvel.EvalError


def test_arguments_by_keyword_and_type_checks(engine, journal):
    assert engine.eval(src="(+ 1 2)") == 3
    assert engine.eval_with_source(src="4", source_name="mine") == 4
    engine.define(name="k", val=5)
    assert engine.eval("k") == 5
    assert engine.effect_id(name="console") == 0xFFFF0002
    assert engine.eval_text(src="1", journal=journal) == "1"
    assert quarvel.parse_edn(src="7") == 7
    assert quarvel.Keyword(name="a").name == "a"
    for call in (lambda: engine.eval(b"(+ 1 2)"), lambda: engine.eval(1),
                 lambda: engine.define(3, 1), lambda: quarvel.Keyword(1),
                 lambda: engine.eval_agent("1", object()), lambda: quarvel.parse_edn(None)):
        with pytest.raises(TypeError):
            call()
