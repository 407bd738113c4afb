// orvel's grammar: the terminals, the precedence table and the 263 rules with
// their actions, built into LALR(1) tables once per process (or read from the
// table cache under "orvel_grammar").
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/actions.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "lalr/parsergenerator.h"

namespace orvel {

namespace {

struct RuleDecl {
    const char *text;
    Action action;
    const char *precedence;  // explicit precedence terminal, or null
};

// Rules 1 to 263, in number order.
const RuleDecl kRules[] = {
    {"start : stmt_list", &actions::start, nullptr},
    {"block : LBRACE stmt_list RBRACE", &actions::block, nullptr},
    {"block : ;", &actions::block, nullptr},
    {"stmt_list : stmt_list_ ;", &actions::stmt_list, nullptr},
    {"stmt_list : stmt_list_ NEWLINE", &actions::stmt_list, nullptr},
    {"stmt_list : stmt_list_", &actions::stmt_list, nullptr},
    {"stmt_list :", &actions::stmt_list, nullptr},
    {"stmt_list_ : stmt_list_ ; stmt", &actions::stmt_list_, nullptr},
    {"stmt_list_ : stmt_list_ NEWLINE stmt", &actions::stmt_list_, nullptr},
    {"stmt_list_ : stmt", &actions::stmt_list_, nullptr},
    {"stmt : declaration", &actions::stmt, nullptr},
    {"stmt : for_stmt", &actions::stmt, nullptr},
    {"stmt : while_stmt", &actions::stmt, nullptr},
    {"stmt : if_stmt", &actions::stmt, nullptr},
    {"stmt : function", &actions::stmt, nullptr},
    {"stmt : type_define", &actions::stmt, nullptr},
    {"type_define : TYPE name bases type_body", &actions::type_define, nullptr},
    {"bases : : prefix_exprs", &actions::bases, nullptr},
    {"bases : : prefix_expr", &actions::bases, nullptr},
    {"bases :", &actions::bases, nullptr},
    {"type_body : LBRACE type_stmts RBRACE", &actions::type_body, nullptr},
    {"type_stmts : type_stmts type_stmt", &actions::type_stmts, nullptr},
    {"type_stmts :", &actions::type_stmts, nullptr},
    {"type_stmt : property", &actions::type_stmt, nullptr},
    {"type_stmt : function", &actions::type_stmt, nullptr},
    {"type_stmt : operator", &actions::type_stmt, nullptr},
    {"type_stmt : type_define", &actions::type_stmt, nullptr},
    {"type_stmt : block", &actions::type_stmt, nullptr},
    {"property : ATTR IDENTIFIER = ( param ) block", &actions::property_setter, nullptr},
    {"property : ATTR IDENTIFIER ( ) block", &actions::property_getter, nullptr},
    {"property : ATTR IDENTIFIER block", &actions::property_getter, nullptr},
    {"operator : OPERATOR binop ( param , param ) block", &actions::operator_setitem, nullptr},
    {"operator : OPERATOR - op_none block", &actions::operator_neg, nullptr},
    {"operator : OPERATOR uop op_none block", &actions::operator_uop, nullptr},
    {"operator : OPERATOR binop op_arg block", &actions::operator_binop, nullptr},
    {"op_none :", &actions::op_none, nullptr},
    {"op_none : ( )", &actions::op_none, nullptr},
    {"op_arg : param", &actions::op_arg, nullptr},
    {"op_arg : ( param )", &actions::op_arg, nullptr},
    {"binop : [ ]", &actions::binop_getitem, nullptr},
    {"binop : <<", &actions::binop_lshift, nullptr},
    {"binop : <<=", &actions::binop_ilshift, nullptr},
    {"binop : >>", &actions::binop_rshift, nullptr},
    {"binop : >>=", &actions::binop_irshift, nullptr},
    {"binop : +", &actions::binop_add, nullptr},
    {"binop : +=", &actions::binop_iadd, nullptr},
    {"binop : -", &actions::binop_sub, nullptr},
    {"binop : -=", &actions::binop_isub, nullptr},
    {"binop : *", &actions::binop_mul, nullptr},
    {"binop : *=", &actions::binop_imul, nullptr},
    {"binop : /", &actions::binop_truediv, nullptr},
    {"binop : /=", &actions::binop_idiv, nullptr},
    {"binop : %", &actions::binop_mod, nullptr},
    {"binop : %=", &actions::binop_imod, nullptr},
    {"binop : ^", &actions::binop_pow, nullptr},
    {"binop : ^=", &actions::binop_ipow, nullptr},
    {"binop : >", &actions::binop_gt, nullptr},
    {"binop : >=", &actions::binop_ge, nullptr},
    {"binop : <", &actions::binop_lt, nullptr},
    {"binop : <=", &actions::binop_le, nullptr},
    {"binop : ==", &actions::binop_eq, nullptr},
    {"binop : !=", &actions::binop_ne, nullptr},
    {"uop : !", &actions::uop_not, nullptr},
    {"uop : ~", &actions::uop_invert, nullptr},
    {"uop : #", &actions::uop_len, nullptr},
    {"stmt : ret_stmt", &actions::stmt, nullptr},
    {"stmt : throw_stmt", &actions::stmt, nullptr},
    {"stmt : try_stmt", &actions::stmt, nullptr},
    {"stmt : continue_stmt", &actions::stmt, nullptr},
    {"stmt : break_stmt", &actions::stmt, nullptr},
    {"stmt : anno_assign", &actions::stmt, nullptr},
    {"stmt : aug_assign", &actions::stmt, nullptr},
    {"stmt : assignment", &actions::stmt, nullptr},
    {"stmt : expr_stmt", &actions::stmt, nullptr},
    {"stmt : using_stmt", &actions::stmt, nullptr},
    {"throw_stmt : THROW expr", &actions::throw_stmt, nullptr},
    {"withitem : expr", &actions::withitem, nullptr},
    {"withitem : prefix_expr = expr", &actions::withitem, nullptr},
    {"withitem : prefix_exprs = expr", &actions::withitem, nullptr},
    {"try_stmt : TRY withitem block", &actions::try_stmt, nullptr},
    {"try_stmt : TRY withitem block final_stmt", &actions::try_stmt, nullptr},
    {"try_stmt : TRY withitem block catch_stmts final_stmt", &actions::try_stmt, nullptr},
    {"try_stmt : TRY withitem block catch_stmts", &actions::try_stmt, nullptr},
    {"try_stmt : TRY block catch_stmts", &actions::try_stmt, nullptr},
    {"try_stmt : TRY block final_stmt", &actions::try_stmt, nullptr},
    {"try_stmt : TRY block catch_stmts final_stmt", &actions::try_stmt, nullptr},
    {"catch_stmts : catch_stmts catch_stmt", &actions::catch_stmts, nullptr},
    {"catch_stmts : catch_stmt", &actions::catch_stmts, nullptr},
    {"catch_stmt : CATCH block", &actions::catch_stmt, nullptr},
    {"catch_stmt : CATCH name block", &actions::catch_stmt, nullptr},
    {"catch_stmt : CATCH name : expr block", &actions::catch_stmt, nullptr},
    {"final_stmt : FINALLY block", &actions::final_stmt, nullptr},
    {"module_name_ : DOT", &actions::module_name_, nullptr},
    {"module_name_ : DOTDOT", &actions::module_name_, nullptr},
    {"module_name_ : module_name", &actions::module_name_, nullptr},
    {"using_stmt : USING * IN module_name_", &actions::using_stmt, nullptr},
    {"using_stmt : USING module_names IN module_name_", &actions::using_stmt, nullptr},
    {"using_stmt : USING module_names", &actions::using_stmt, nullptr},
    {"module_names : module_names , module_name", &actions::module_names, nullptr},
    {"module_names : module_name", &actions::module_names, nullptr},
    {"module_name : name", &actions::module_name, nullptr},
    {"module_name : module_name DOT name", &actions::module_name, nullptr},
    {"expr_stmt : yield_expr", &actions::expr_stmt, nullptr},
    {"expr_stmt : prefix_expr", &actions::expr_stmt, nullptr},
    {"ret_stmt : RETURN exprs", &actions::ret_stmt, nullptr},
    {"ret_stmt : RETURN", &actions::ret_stmt, nullptr},
    {"aug_assign : prefix_expr >>= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr <<= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr &= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr |= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr ^= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr *= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr -= expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr += expr", &actions::aug_assign, nullptr},
    {"aug_assign : prefix_expr %= expr", &actions::aug_assign_call, nullptr},
    {"aug_assign : prefix_expr /= expr", &actions::aug_assign_call, nullptr},
    {"assignment : prefix_expr = expr", &actions::assignment, nullptr},
    {"anno_assign : name : type_name = expr", &actions::anno_assign, nullptr},
    {"declaration : EXTERN names", &actions::declaration, nullptr},
    {"prefix_exprs : prefix_expr , prefix_expr", &actions::prefix_exprs, nullptr},
    {"prefix_exprs : prefix_exprs , prefix_expr", &actions::prefix_exprs, nullptr},
    {"assignment : prefix_exprs = exprs", &actions::assignment_tuple, nullptr},
    {"break_stmt : BREAK", &actions::break_stmt, nullptr},
    {"continue_stmt : CONTINUE", &actions::continue_stmt, nullptr},
    {"bin_expr : expr | expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr & expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr ^ expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr << expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr >> expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr * expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr - expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr + expr", &actions::bin_expr, nullptr},
    {"bin_expr : expr % expr", &actions::bin_expr_call, nullptr},
    {"bin_expr : expr / expr", &actions::bin_expr_call, nullptr},
    {"bin_expr : expr !== expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr === expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr != expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr == expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr <= expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr < expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr >= expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr > expr", &actions::compare_expr, nullptr},
    {"bin_expr : expr OR expr", &actions::bool_expr, nullptr},
    {"bin_expr : expr AND expr", &actions::bool_expr, nullptr},
    {"range_expr : range_expr BY expr", &actions::range_expr_, nullptr},
    {"range_expr : expr DOTDOTLT expr", &actions::range_expr_lt, nullptr},
    {"range_expr : expr DOTDOT expr", &actions::range_expr, nullptr},
    {"unary_expr : ~ expr", &actions::unary_expr, "!"},
    {"unary_expr : # expr", &actions::unary_expr, "!"},
    {"unary_expr : ! expr", &actions::unary_expr, "!"},
    {"unary_expr : - expr", &actions::unary_expr, "!"},
    {"ternary_expr : expr ? expr : expr", &actions::ternary_expr, nullptr},
    {"primary_expr : ( expr )", &actions::primary_expr, nullptr},
    {"primary_expr : ( name , param_list_not_empty )", &actions::primary_params, nullptr},
    {"primary_expr : ( name : type_name , param_list_not_empty )", &actions::primary_params, nullptr},
    {"primary_expr : ( name : type_name )", &actions::primary_params, nullptr},
    {"prefix_expr : dict_expr", &actions::prefix_expr, nullptr},
    {"prefix_expr : list_expr", &actions::prefix_expr, nullptr},
    {"prefix_expr : strlit", &actions::prefix_expr, nullptr},
    {"prefix_expr : lambda_func", &actions::prefix_expr, nullptr},
    {"prefix_expr : var", &actions::prefix_expr, nullptr},
    {"prefix_expr : call", &actions::prefix_expr, nullptr},
    {"slice : expr", &actions::slice, nullptr},
    {"slice : :", &actions::slice, nullptr},
    {"slice : : expr", &actions::slice, nullptr},
    {"slice : expr :", &actions::slice, nullptr},
    {"slice : expr : expr", &actions::slice, nullptr},
    {"slice : exprs , expr", &actions::ext_slice, nullptr},
    {"var : prefix_expr [ slice ]", &actions::var_subscript, nullptr},
    {"var : prefix_expr DOT name", &actions::var_attribute, nullptr},
    {"var : name", &actions::var, nullptr},
    {"arguments : ( )", &actions::arguments, nullptr},
    {"arguments : ( args )", &actions::arguments, nullptr},
    {"call : prefix_expr arguments", &actions::call, nullptr},
    {"call : prefix_expr DOT super", &actions::call_super, nullptr},
    {"call : super", &actions::call_, nullptr},
    {"super : SUPER", &actions::super, nullptr},
    {"super : SUPER arguments", &actions::super, nullptr},
    {"lambda_param : ( )", &actions::lambda_param, nullptr},
    {"lambda_param : primary_expr", &actions::lambda_param, nullptr},
    {"lambda_param : varargs_expr", &actions::lambda_param, nullptr},
    {"lambda_param : name", &actions::lambda_param, nullptr},
    {"lambda_body : -> block", &actions::lambda_body, nullptr},
    {"lambda_body : -> expr", &actions::lambda_body, nullptr},
    {"lambda_expr : lambda_param lambda_body", &actions::lambda_expr, nullptr},
    {"lambda_func : FUNC block", &actions::lambda_func, nullptr},
    {"lambda_func : FUNC ( param_list ) block", &actions::lambda_func, nullptr},
    {"lambda_func : FUNC ( param_list ) : type_name block", &actions::lambda_func, nullptr},
    {"type_name : type_name [ type_list ]", &actions::type_name, nullptr},
    {"type_name : name", &actions::type_name, nullptr},
    {"type_list : type_list , type_name", &actions::type_list, nullptr},
    {"type_list : type_name", &actions::type_list, nullptr},
    {"number : FLOAT_LITERAL", &actions::number, nullptr},
    {"number : INTEGER_LITERAL", &actions::number, nullptr},
    {"number : HEX_LITERAL", &actions::number, nullptr},
    {"strlit : STRING_LITERAL_II", &actions::strlit, nullptr},
    {"strlit : STRING_LITERAL", &actions::strlit, nullptr},
    {"name_const : TRUE", &actions::const_true, nullptr},
    {"name_const : FALSE", &actions::const_false, nullptr},
    {"name_const : NIL", &actions::const_nil, nullptr},
    {"name_const : DOLLAR", &actions::dollar, nullptr},
    {"expr : range_expr", &actions::expr, "=="},
    {"expr : name_const", &actions::expr, nullptr},
    {"expr : number", &actions::expr, "=="},
    {"expr : ternary_expr", &actions::expr, nullptr},
    {"expr : lambda_expr", &actions::expr, nullptr},
    {"expr : primary_expr", &actions::expr, nullptr},
    {"expr : prefix_expr", &actions::expr, nullptr},
    {"expr : unary_expr", &actions::expr, nullptr},
    {"expr : bin_expr", &actions::expr, nullptr},
    {"expr : yield_expr", &actions::expr, nullptr},
    {"expr : factor_expr", &actions::expr, nullptr},
    {"expr : varargs_expr", &actions::expr_varargs, nullptr},
    {"varargs_expr : DOTDOTDOT", &actions::varargs_expr, nullptr},
    {"factor_expr : number primary_expr", &actions::factor_expr, nullptr},
    {"factor_expr : number prefix_expr", &actions::factor_expr, nullptr},
    {"yield_expr : YIELD", &actions::yield_expr, nullptr},
    {"yield_expr : YIELD expr", &actions::yield_expr, nullptr},
    {"dict_expr : LBRACE kv_pairs RBRACE", &actions::dict_expr, nullptr},
    {"dict_expr : LBRACE : RBRACE", &actions::dict_expr, nullptr},
    {"kv_pairs : kv_pairs , kv_pair", &actions::kv_pairs, nullptr},
    {"kv_pairs : kv_pair", &actions::kv_pairs, nullptr},
    {"kv_pair : expr : expr", &actions::kv_pair, nullptr},
    {"list_expr : [ exprs ]", &actions::list_expr, nullptr},
    {"list_expr : [ ]", &actions::list_expr, nullptr},
    {"exprs : exprs , expr", &actions::list_append, nullptr},
    {"exprs : expr", &actions::list_new, nullptr},
    {"args : args , arg", &actions::list_append, nullptr},
    {"args : arg", &actions::list_new, nullptr},
    {"names : names , name", &actions::list_append, nullptr},
    {"names : name", &actions::list_new, nullptr},
    {"arg : IDENTIFIER = expr", &actions::arg, nullptr},
    {"arg : expr", &actions::arg, nullptr},
    {"param_list : param_list_not_empty", &actions::param_list, nullptr},
    {"param_list :", &actions::param_list, nullptr},
    {"param_list_not_empty : param_list_not_empty , param", &actions::param_list_not_empty, nullptr},
    {"param_list_not_empty : param", &actions::param_list_not_empty, nullptr},
    {"param_list_not_empty : param_list_not_empty , DOTDOTDOT", &actions::param_list_not_empty, nullptr},
    {"param_list_not_empty : DOTDOTDOT", &actions::param_list_not_empty, nullptr},
    {"param : name", &actions::param, nullptr},
    {"param : name : type_name", &actions::param, nullptr},
    {"param : name = expr", &actions::param, nullptr},
    {"function : FUNC IDENTIFIER block", &actions::function, nullptr},
    {"function : FUNC IDENTIFIER ( param_list ) block", &actions::function, nullptr},
    {"function : FUNC IDENTIFIER : type_name block", &actions::function, nullptr},
    {"function : FUNC IDENTIFIER ( param_list ) : type_name block", &actions::function, nullptr},
    {"elif_stmt : ELIF expr block ELSE block", &actions::elif_stmt, nullptr},
    {"elif_stmt : ELIF expr block elif_stmt", &actions::elif_stmt, nullptr},
    {"elif_stmt :", &actions::elif_stmt, nullptr},
    {"if_stmt : IF expr block ELSE block", &actions::if_stmt, nullptr},
    {"if_stmt : IF expr block elif_stmt", &actions::if_stmt, nullptr},
    {"if_stmt : stmt IF expr", &actions::if_stmt_postfix, nullptr},
    {"stmt : block", &actions::stmt_block, nullptr},
    {"while_stmt : WHILE expr block", &actions::while_stmt, nullptr},
    {"while_stmt : LOOP block", &actions::while_stmt, nullptr},
    {"iterator : prefix_exprs", &actions::iterator, nullptr},
    {"iterator : prefix_expr", &actions::iterator, nullptr},
    {"loop_range : expr", &actions::loop_range, nullptr},
    {"for_stmt : FOR iterator : loop_range block", &actions::for_stmt, nullptr},
    {"for_stmt : FOR iterator IN loop_range block", &actions::for_stmt, nullptr},
    {"for_stmt : stmt FOR iterator : loop_range", &actions::for_stmt_postfix, nullptr},
    {"for_stmt : stmt FOR iterator IN loop_range", &actions::for_stmt_postfix, nullptr},
    {"name : IDENTIFIER", &actions::name, nullptr},
};
static_assert(std::size(kRules) == 263);

// Lowest level first.
std::vector<lalr::PrecedenceEntry> precedence_table() {
    using lalr::Assoc;
    return {
        {Assoc::Nonassoc, {"YIELD", "SUPER", "IDENTIFIER"}},
        {Assoc::Right, {"->"}},
        {Assoc::Right, {"?", ":"}},
        {Assoc::Left, {"OR"}},
        {Assoc::Left, {"AND"}},
        {Assoc::Left, {"<<", ">>"}},
        {Assoc::Nonassoc, {">", "<", ">=", "<=", "!==", "==="}},
        {Assoc::Left, {"!=", "=="}},
        {Assoc::Nonassoc, {"BY"}},
        {Assoc::Nonassoc, {"DOTDOT", "DOTDOTLT"}},
        {Assoc::Nonassoc, {"("}},
        {Assoc::Left, {"&", "|"}},
        {Assoc::Left, {"+", "-"}},
        {Assoc::Left, {"*", "/", "%"}},
        {Assoc::Left, {"!"}},
        {Assoc::Right, {"^"}},
    };
}

// A recorded conflict as the host prints it: a tuple when the table was just
// built, a list when it came back from the cache.
std::string show_entry(bool from_cache, const std::string &state, std::initializer_list<std::string> texts) {
    std::string out = from_cache ? "[" : "(";
    out += state;
    for (const std::string &t : texts) out += ", " + lalr::quote_name(t);
    out += from_cache ? "]" : ")";
    return out;
}

}  // namespace

std::vector<std::string> conflict_report(const lalr::LRTable &table) {
    std::vector<std::string> lines;
    bool from_cache = table.source() == lalr::TableSource::Cache;
    if (!table.rr_conflicts().empty()) {
        std::string line = "[";
        for (const lalr::RRConflict &c : table.rr_conflicts()) {
            if (line.size() > 1) line += ", ";
            line += show_entry(from_cache, std::to_string(c.state), {c.chosen, c.rejected});
        }
        lines.push_back(line + "]");
    }
    if (!table.sr_conflicts().empty()) {
        std::string line = "[";
        for (const lalr::SRConflict &c : table.sr_conflicts()) {
            if (line.size() > 1) line += ", ";
            line += show_entry(from_cache, std::to_string(c.state), {c.terminal, c.action, c.rule});
        }
        lines.push_back(line + "]");
    }
    return lines;
}

namespace {

GrammarParser build_grammar() {
    std::vector<std::string> tokens(RULES.begin(), RULES.end());
    lalr::ParserGenerator<SymValue, Parser> pg(std::move(tokens), precedence_table(), "orvel_grammar");
    pg.reserve(std::size(kRules));
    for (const RuleDecl &r : kRules) {
        std::optional<std::string> prec;
        if (r.precedence) prec = r.precedence;
        pg.production(r.text, prec)(r.action);
    }
    pg.error([](Parser &p, const lalr::Token &t) { p.error_handler(t); });
    GrammarParser parser = pg.build();
    parser.set_token_kinds(std::span<const std::string_view>(token_kinds()));

    std::vector<std::string> report = conflict_report(parser.lr_table());
    for (const std::string &line : report) std::printf("%s\n", line.c_str());
    if (!report.empty()) std::fflush(stdout);
    return parser;
}

}  // namespace

const GrammarParser &orvel_grammar() {
    // Kept for the life of the process and never torn down: the exit does not
    // wait for the tables and the grammar to be freed piece by piece.
    static const GrammarParser &parser = *new GrammarParser(build_grammar());
    return parser;
}

void prepare_front_end() { (void)orvel_grammar(); }

}  // namespace orvel
